/*
 * Builds the window in which one sale is edited. The constructor reads the choice lists, turns
 * them and the sale's columns into rows of a property editor, and binds that editor to the logic's
 * qVEN, so the window keeps no copy of the values. Valider and Annuler call the logic through
 * connectCloseButtons, while a close from the title bar goes through closeEvent and the logic's
 * question. Both ways share m_closing.
 */
#include "catalogue/FicheVente.h"
#include "catalogue/RecordWindowParts.h"

#include "platform/grid/PropertyEditor.h"
#include "platform/grid/RecordWindow.h"

#include <QCloseEvent>
#include <QFont>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

using grid::EditColumn;
using grid::LookupList;

// Takes the connection from DM, so the data module must exist before this constructor is used. An
// owner that is null or not a widget casts to null, and the window then has no parent.
TFFicheVente::TFFicheVente(QObject *AOwner, int idVente)
    : TFFicheVente(*DM->PgConnection1, idVente, qobject_cast<QWidget *>(AOwner))
{
}

// The logic opens the sale and its release and title queries in its own constructor, so their
// results are ready when the body starts. The three queries set up here still have to be opened,
// before the lists below are built from their results.
TFFicheVente::TFFicheVente(pg::PgConnection &connection, int idVente, QWidget *parent)
    : QWidget(parent), m_logic(std::make_unique<TFicheVenteLogic>(connection, idVente)),
      m_pays(&connection, QStringLiteral("SELECT idpays, pays FROM pays ORDER BY priorite, pays")),
      m_distributeurs(&connection, QStringLiteral("SELECT iddistributeur, nom FROM distributeurs ORDER BY nom")),
      m_typesDistributeurs(&connection, QStringLiteral("SELECT idtypedistributeur, libelle FROM typesdistributeurs"))
{
    m_pays.Open();
    m_distributeurs.Open();
    m_typesDistributeurs.Open();
    setObjectName(QStringLiteral("FFicheVente"));
    setWindowTitle(QStringLiteral("Fiche vente"));
    // The window deletes itself once a close is accepted, so it must be created with new and its
    // pointer must not be used afterwards.
    setAttribute(Qt::WA_DeleteOnClose);

    // The first column named is the key that goes into the sale, the second the text shown for it.
    // The longer list adds what tells two releases of the same name apart, such as ref or the
    // project's name.
    auto supports = LookupList::fromResult(m_logic->qSupports.result(), QStringLiteral("idsupport"), QStringLiteral("nom"),
                                           {QStringLiteral("nom"), QStringLiteral("ref"), QStringLiteral("idsupport"),
                                            QStringLiteral("nomprojet")});
    supports->dropDownRows = 30;
    auto titres = LookupList::fromResult(m_logic->qTitres.result(), QStringLiteral("idtitre"), QStringLiteral("nom"),
                                         {QStringLiteral("nom"), QStringLiteral("interprete"), QStringLiteral("idtitre"),
                                          QStringLiteral("version"), QStringLiteral("isrc"), QStringLiteral("nomprojet")});
    titres->dropDownRows = 30;
    auto pays = LookupList::fromResult(m_pays.result(), QStringLiteral("idpays"), QStringLiteral("pays"));
    auto distributeurs =
        LookupList::fromResult(m_distributeurs.result(), QStringLiteral("iddistributeur"), QStringLiteral("nom"));
    auto types = LookupList::fromResult(m_typesDistributeurs.result(), QStringLiteral("idtypedistributeur"),
                                        QStringLiteral("libelle"));

    const QString imp = QStringLiteral("Données de l'import");
    // Imported fields take their column name as caption. fromLatin1 is enough because the names
    // passed are plain ASCII; accented captions use QStringLiteral instead.
    auto text = [](const char *c) { return EditColumn::text(QString::fromLatin1(c), QString::fromLatin1(c)); };
    auto amount = [](const char *c, const QString &caption) { return EditColumn::amount(QString::fromLatin1(c), caption, 2, 4); };
    QList<grid::PropertyRow> rows = {
        {QString(), EditColumn::date(QStringLiteral("datevente"), QStringLiteral("Date vente"))},
        {QString(), EditColumn::lookupOf(QStringLiteral("idsupport"), QStringLiteral("Support"), supports)},
        {QString(), EditColumn::lookupOf(QStringLiteral("idtitre"), QStringLiteral("Titre"), titres)},
        {QString(), EditColumn::lookupOf(QStringLiteral("idpays"), QStringLiteral("Pays"), pays)},
        {QString(), EditColumn::lookupOf(QStringLiteral("iddistributeur"), QStringLiteral("Distributeur"), distributeurs)},
        {QString(), EditColumn::spin(QStringLiteral("qte"), QStringLiteral("Qté"))},
        {QString(), amount("montant", QStringLiteral("Montant net"))},
        {QString(), EditColumn::check(QStringLiteral("isstream"), QStringLiteral("Stream"))},
        {QString(), EditColumn::check(QStringLiteral("issynchro"), QStringLiteral("Synchro"))},
        {QString(), EditColumn::text(QStringLiteral("source"), QStringLiteral("Provenance"))},
        {QString(), amount("ppd", QStringLiteral("Prix de Gros HT"))},
        {QString(), EditColumn::lookupOf(QStringLiteral("idtypedistributeur"), QStringLiteral("Type de distributeur"), types)},
        {QString(), EditColumn::text(QStringLiteral("codeclient"), QStringLiteral("Code client"))},
        {QString(), EditColumn::check(QStringLiteral("ispub"), QStringLiteral("Pub"))},
        {QString(), amount("drm", QStringLiteral("drm"))},
    };
    // The sale's own values, captions in bold, apart from the raw drm.
    for (int i = 0; i < rows.size(); ++i)
        rows[i].column.bold = rows[i].column.name != QLatin1String("drm");
    // These rows are added after the loop that sets bold, so it does not touch them. Moving them
    // above it would put the import data in bold like the sale's own values.
    for (const char *c : {"country_text", "upc", "isrc", "ref", "tors"})
        rows << grid::PropertyRow{imp, text(c)};
    rows << grid::PropertyRow{imp, amount("originalamount", QStringLiteral("originalamount"))};
    for (const char *c : {"rcode1", "rcode1type", "tcode1", "tcode1type", "title", "artists", "releasetitle",
                          "releaseartists", "label", "tmpzoneid", "currency"})
        rows << grid::PropertyRow{imp, text(c)};
    rows << grid::PropertyRow{imp, amount("originalppd", QStringLiteral("originalppd"))}
         << grid::PropertyRow{imp, text("originalsource")}
         << grid::PropertyRow{imp, EditColumn::spin(QStringLiteral("idcode"), QStringLiteral("idcode"))};
    for (const char *c : {"rcode2", "rcode2type", "rcode3", "rcode3type"})
        rows << grid::PropertyRow{imp, text(c)};
    rows << grid::PropertyRow{imp, EditColumn::dateTime(QStringLiteral("date_saisie"), QStringLiteral("date_saisie"))};
    EditColumn id = EditColumn::spin(QStringLiteral("idvente"), QStringLiteral("idvente"));
    id.readOnly = true; // the database gives it
    rows << grid::PropertyRow{imp, id}
         << grid::PropertyRow{imp, EditColumn::spin(QStringLiteral("idimport"), QStringLiteral("idimport"))};

    auto *top = new QVBoxLayout(this);
    vgVente = new grid::PropertyEditor(this);
    vgVente->setObjectName(QStringLiteral("vgVente"));
    vgVente->setRows(rows);
    vgVente->setHeaderWidth(180); // room for the bold captions
    // The editor works on the very dataset that Valider posts and Annuler cancels, so nothing has
    // to be copied back before saving.
    vgVente->setDataset(&m_logic->qVEN);
    top->addWidget(vgVente, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    BAnnuler = new QPushButton(QStringLiteral("Annuler"), this);
    BValider = new QPushButton(QStringLiteral("Valider"), this);
    BValider->setDefault(true);
    buttons->addWidget(BAnnuler);
    buttons->addWidget(BValider);
    top->addLayout(buttons);
    // Valider hands back its result, since a refused validation must leave the window open;
    // Annuler has nothing to report.
    recordparts::connectCloseButtons(this, BValider, BAnnuler, m_closing, [this] { return m_logic->Valider(); },
                                     [this] { m_logic->Annuler(); });
    resize(560, 760);
}

TFFicheVente::~TFFicheVente() = default;

// Qt sends a show event each time the window appears, not just once; m_placed carries over from
// one show to the next whether the placing has been done.
void TFFicheVente::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    recordparts::placeOnFirstShow(this, m_placed);
}

// The question is handed over as a function, not as an answer, so the user sees it only if
// recordWindowClose calls it.
void TFFicheVente::closeEvent(QCloseEvent *event)
{
    grid::recordWindowClose(this, event, m_closing, [this] { return m_logic->closeQuery(grid::closeAnswersFromMessages()); });
}
