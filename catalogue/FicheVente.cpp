#include "catalogue/FicheVente.h"

#include "catalogue/DatasetTableModel.h"
#include "platform/messages/Messages.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

TFFicheVente::TFFicheVente(QObject *AOwner, int idVente)
    : TFFicheVente(*DM->PgConnection1, idVente, qobject_cast<QWidget *>(AOwner))
{
}

TFFicheVente::TFFicheVente(pg::PgConnection &connection, int idVente, QWidget *parent)
    : QWidget(parent), m_logic(std::make_unique<TFicheVenteLogic>(connection, idVente)),
      m_pays(&connection, QStringLiteral("SELECT idpays, pays FROM pays ORDER BY priorite, pays")),
      m_distributeurs(&connection, QStringLiteral("SELECT iddistributeur, nom FROM distributeurs ORDER BY nom")),
      m_typesDistributeurs(&connection, QStringLiteral("SELECT idtypedistributeur, libelle FROM typesdistributeurs"))
{
    m_pays.Open();
    m_distributeurs.Open();
    m_typesDistributeurs.Open();
    const QHash<QString, std::pair<const TPgQuery *, int>> lookups = {
        {QStringLiteral("idsupport"), {&m_logic->qSupports, 2}},
        {QStringLiteral("idtitre"), {&m_logic->qTitres, 3}},
        {QStringLiteral("idpays"), {&m_pays, 1}},
        {QStringLiteral("iddistributeur"), {&m_distributeurs, 1}},
        {QStringLiteral("idtypedistributeur"), {&m_typesDistributeurs, 1}}};
    setObjectName(QStringLiteral("FFicheVente"));
    setWindowTitle(QStringLiteral("Fiche vente"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto *top = new QVBoxLayout(this);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    auto *inner = new QWidget;
    auto *rows = new QVBoxLayout(inner);
    dataset::EditableDataset &v = m_logic->qVEN;
    auto *main = new QFormLayout;
    main->setLabelAlignment(Qt::AlignLeft);
    auto add = [&](QFormLayout *form, const QString &caption, const QString &column, bool bold) {
        QWidget *editor = nullptr;
        if (column == QLatin1String("isstream") || column == QLatin1String("issynchro") || column == QLatin1String("ispub")) {
            auto *c = new QCheckBox(inner);
            bindField(c, v, column);
            editor = c;
        } else if (lookups.contains(column)) {
            auto *c = new QComboBox(inner);
            bindField(c, v, column, *lookups.value(column).first, lookups.value(column).second);
            editor = c;
        } else {
            auto *e = new QLineEdit(inner);
            bindField(e, v, column);
            editor = e;
        }
        form->addRow(bold ? QStringLiteral("<b>%1</b>").arg(caption) : caption, editor);
    };
    const QList<QPair<QString, QString>> first = {
        {QStringLiteral("Date vente"), QStringLiteral("datevente")},   {QStringLiteral("Support"), QStringLiteral("idsupport")},
        {QStringLiteral("Titre"), QStringLiteral("idtitre")},          {QStringLiteral("Pays"), QStringLiteral("idpays")},
        {QStringLiteral("Distributeur"), QStringLiteral("iddistributeur")}, {QStringLiteral("Qté"), QStringLiteral("qte")},
        {QStringLiteral("Montant net"), QStringLiteral("montant")},    {QStringLiteral("Stream"), QStringLiteral("isstream")},
        {QStringLiteral("Synchro"), QStringLiteral("issynchro")},      {QStringLiteral("Provenance"), QStringLiteral("source")},
        {QStringLiteral("Prix de Gros HT"), QStringLiteral("ppd")},
        {QStringLiteral("Type de distributeur"), QStringLiteral("idtypedistributeur")},
        {QStringLiteral("Code client"), QStringLiteral("codeclient")}, {QStringLiteral("Pub"), QStringLiteral("ispub")},
        {QStringLiteral("drm"), QStringLiteral("drm")}};
    for (const auto &r : first)
        add(main, r.first, r.second, r.second != QLatin1String("drm"));
    rows->addLayout(main);
    auto *importBox = new QGroupBox(QStringLiteral("Données de l'import"), inner);
    auto *importForm = new QFormLayout(importBox);
    for (const char *c : {"country_text", "upc", "isrc", "ref", "tors", "originalamount", "rcode1", "rcode1type", "tcode1",
                          "tcode1type", "title", "artists", "releasetitle", "releaseartists", "label", "tmpzoneid",
                          "currency", "originalppd", "originalsource", "idcode", "rcode2", "rcode2type", "rcode3",
                          "rcode3type", "date_saisie", "idvente", "idimport"})
        add(importForm, QString::fromLatin1(c), QString::fromLatin1(c), false);
    rows->addWidget(importBox);
    scroll->setWidget(inner);
    top->addWidget(scroll, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    BAnnuler = new QPushButton(QStringLiteral("Annuler"), this);
    BValider = new QPushButton(QStringLiteral("Valider"), this);
    BValider->setDefault(true);
    buttons->addWidget(BAnnuler);
    buttons->addWidget(BValider);
    top->addLayout(buttons);
    connect(BValider, &QPushButton::clicked, this, [this] {
        if (m_logic->Valider()) {
            m_closing = true;
            close();
        }
    });
    connect(BAnnuler, &QPushButton::clicked, this, [this] {
        m_logic->Annuler();
        m_closing = true;
        close();
    });
    resize(560, 700);
}

TFFicheVente::~TFFicheVente() = default;

void TFFicheVente::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_placed) {
        m_placed = true;
        restoreWindowPlacement(this);
    }
}

void TFFicheVente::closeEvent(QCloseEvent *event)
{
    recordWindowClose(this, event, m_closing, [this] {
        return m_logic->closeQuery(closeAnswersFromMessages());
    });
}
