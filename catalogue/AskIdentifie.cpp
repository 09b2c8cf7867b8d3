/*
 * Lets the user pick an existing release or title from a filterable grid and turns the choice into
 * a dialog result. The base class runs the subclass's query, finds the key of the focused row and
 * enables the accept buttons only while there is one; the subclasses add the fields, buttons and
 * columns. The caller fills the public fields and calls OpenList() before showing the dialog.
 * Accepting a release writes to the database before the dialog closes, while accepting a title
 * only closes it and leaves the key to be read with focusedKey().
 */
#include "catalogue/AskIdentifie.h"

#include "catalogue/GridQuery.h"
#include "catalogue/RecordWindowParts.h"
#include "foundation/Codes.h"
#include "platform/error/Error.h"
#include "platform/grid/Grid.h"
#include "platform/messages/Messages.h"
#include "platform/pg/PgConnection.h"

#include <QAction>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// With ean 3760000000001, type REF and code AB12 the result is "UPC:3760000000001,REF:AB12". A
// type without a code, or a code without a type, is left out, and with nothing to register the
// result is empty.
QString IdentifyReleaseCodeList(const QString &ean, const QString &codeType, const QString &code)
{
    QStringList items;
    if (!ean.isEmpty())
        items << QStringLiteral("UPC:") + ean;
    if (!codeType.isEmpty() && !code.isEmpty())
        items << codeType + QLatin1Char(':') + code;
    return items.join(QLatin1Char(','));
}

// The test for an empty field is made inside the UPDATE, on the stored value, so nothing has to be
// read first. A stored nom of '' with titre "Azur" becomes "Azur", while a stored "Bleu" stays.
// When the line value is empty too, the field is set to itself, so NULL stays NULL. No transaction
// is opened here: accept() supplies the one that ties this update to the code registration.
void DocumentRelease(pg::PgConnection &conn, int idsupport, const QString &codeType, const QString &code,
                     const QString &ean, const QString &titre, const QString &artistes)
{
    // an empty line value ('' bound as NULL by NULLIF) never replaces anything
    conn.exec(QStringLiteral(
                  "UPDATE supports SET "
                  "ref=CASE WHEN COALESCE(ref,'')='' AND :codetype='REF' THEN COALESCE(NULLIF(:code,''),ref) ELSE ref END, "
                  "codeean=CASE WHEN COALESCE(codeean,'')='' THEN COALESCE(NULLIF(:ean,''),codeean) ELSE codeean END, "
                  "nom=CASE WHEN COALESCE(nom,'')='' THEN COALESCE(NULLIF(:titre,''),nom) ELSE nom END, "
                  "interprete=CASE WHEN COALESCE(interprete,'')='' THEN COALESCE(NULLIF(:artistes,''),interprete) "
                  "ELSE interprete END "
                  "WHERE idsupport=:idsupport"),
              {{QStringLiteral("codetype"), codeType},
               {QStringLiteral("code"), code},
               {QStringLiteral("ean"), ean},
               {QStringLiteral("titre"), titre},
               {QStringLiteral("artistes"), artistes},
               {QStringLiteral("idsupport"), idsupport}});
}

// --- common part ------------------------------------------------------------------------------------

TFAskIdentifieBase::TFAskIdentifieBase(QWidget *owner, pg::PgConnection &conn, const QString &keyColumn)
    : QDialog(owner), m_conn(conn), m_keyColumn(keyColumn)
{
    // Made in the base constructor because the subclass constructors put it in their layout and
    // call updateAcceptButtons(), which reads it.
    m_grid = new grid::TGrid(this);
    m_grid->setFilterRowVisible(true);
    m_grid->setGroupBoxVisible(false);
    m_grid->setToolTip(QStringLiteral("Définissez un filtre ici, utilisez l'* comme joker"));
    // Both signals are needed: the focused row can change by moving the focus, and also when a
    // filter or a load rebuilds the rows.
    connect(m_grid, &grid::TGrid::focusedRowChanged, this, [this] { updateAcceptButtons(); });
    connect(m_grid->model(), &grid::GridModel::rebuilt, this, [this] { updateAcceptButtons(); });
    resize(900, 600);
}

// The row is an index into the model's data and the column is found by name, so the lookup does
// not depend on the order shown. The result is -1 without a focused row, before a list holding the
// key column is loaded, and for a NULL key.
int TFAskIdentifieBase::focusedKey() const
{
    const qint64 row = m_grid->focusedDataRow();
    const int col = m_grid->columnOf(m_keyColumn);
    if (row < 0 || col < 0)
        return -1;
    const QVariant v = m_grid->model()->data().value(row, col);
    return v.isNull() ? -1 : v.toInt();
}

// Cannot move into the base constructor, since listSql() and setupColumns() belong to the
// subclass. setupColumns() is handed to the loader because it looks up columns that come from the
// query.
void TFAskIdentifieBase::OpenList()
{
    LoadGridNow(m_grid, m_conn, listSql(), pg::PgParams(), [this] { setupColumns(); });
    updateAcceptButtons();
}

void TFAskIdentifieBase::filterOnEquality(const QString &column, const QString &value)
{
    const int col = m_grid->columnOf(column);
    if (col < 0)
        return;
    // Filters the user typed earlier are dropped first; otherwise one of them could hide the very
    // row that matches the code. A column the grid does not have returns above and leaves them in
    // place.
    m_grid->model()->clearFilters();
    grid::ColumnFilter f;
    f.values = {value}; // equality on the shown text; an empty value keeps the rows without one
    m_grid->model()->setFilter(col, f);
    // Focusing the first match lets the user accept it at once; with no match there is no key and
    // the buttons go off.
    m_grid->focusFirstRow();
    updateAcceptButtons();
}

// Only the buttons in m_acceptButtons follow the focus. Create, skip and cancel stay usable on an
// empty list, which is when creating is most likely needed.
void TFAskIdentifieBase::updateAcceptButtons()
{
    const bool on = focusedKey() >= 0;
    for (QPushButton *b : m_acceptButtons)
        b->setEnabled(on);
}

void TFAskIdentifieBase::keyPressEvent(QKeyEvent *e)
{
    // Caught before QDialog sees it, because QDialog would turn Escape into reject() and so into
    // mrCancel, and the caller could not tell stopping from closing the window.
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        done(ui::mrAbort);
        return;
    }
    QDialog::keyPressEvent(e);
}

void TFAskIdentifieBase::reject()
{
    done(ui::mrCancel);
}

void TFAskIdentifieBase::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // m_placed starts false and is handed over here; done() stores the placement only once it is
    // true, so a dialog that ends without being shown does not overwrite the saved one.
    recordparts::placeOnFirstShow(this, m_placed);
}

void TFAskIdentifieBase::done(int result)
{
    if (m_placed)
        recordparts::storePlacement(this);
    QDialog::done(result);
}

// Sets ok to true only if fn runs to its end. A std::exception is shown to the user and not passed
// on, so the caller must test ok before going further; other exception types go through.
void TFAskIdentifieBase::showErrorOf(const std::function<void()> &fn, bool &ok)
{
    ok = false;
    try {
        fn();
        ok = true;
    } catch (const std::exception &e) {
        ui::ShowError(tarsel::errorText(e));
    }
}

namespace {

QLineEdit *readOnlyEdit(QWidget *parent)
{
    auto *e = new QLineEdit(parent);
    e->setReadOnly(true);
    return e;
}

QPushButton *resultButton(QDialog *dlg, QHBoxLayout *row, const QString &caption, int result)
{
    auto *b = new QPushButton(caption, dlg);
    // Push buttons in a QDialog are auto-default, so without this Enter in a field could press one
    // and end the dialog.
    b->setAutoDefault(false);
    row->addWidget(b);
    // mrNone leaves the button unconnected, for buttons whose handler must check or save something
    // before closing.
    if (result != ui::mrNone)
        QObject::connect(b, &QPushButton::clicked, dlg, [dlg, result] { dlg->done(result); });
    return b;
}

} // namespace

// --- release dialog --------------------------------------------------------------------------------

TFAskIdentifieSupport::TFAskIdentifieSupport(QWidget *AOwner, int AIdImport, pg::PgConnection &conn, TCodes *codes)
    : TFAskIdentifieBase(AOwner, conn, QStringLiteral("idsupport")), idimport(AIdImport), m_codes(codes)
{
    setObjectName(QStringLiteral("FAskIdentifieSupport"));
    setWindowTitle(QStringLiteral("Identification du support"));
    // m_codes points either to the caller's registry, which must outlive the dialog, or to one
    // held by m_ownCodes and freed with it.
    if (!m_codes) {
        m_ownCodes = std::make_unique<TCodes>(conn);
        m_codes = m_ownCodes.get();
    }
    auto *box = new QGroupBox(QStringLiteral("Ce support doit être identifié"), this);
    auto *form = new QFormLayout(box);
    ENumLigne = readOnlyEdit(box);
    ETitre = readOnlyEdit(box);
    EArtistes = readOnlyEdit(box);
    ELabel = readOnlyEdit(box);
    ECodeType = readOnlyEdit(box);
    ECode = readOnlyEdit(box);
    EEAN = readOnlyEdit(box);
    form->addRow(QStringLiteral("Ligne"), ENumLigne);
    form->addRow(QStringLiteral("Titre"), ETitre);
    form->addRow(QStringLiteral("Artiste(s)"), EArtistes);
    form->addRow(QStringLiteral("Label"), ELabel);
    auto *codeRow = new QHBoxLayout;
    codeRow->addWidget(ECodeType);
    codeRow->addWidget(ECode, 1);
    form->addRow(QStringLiteral("Code"), codeRow);
    auto *eanRow = new QHBoxLayout;
    cxButton1 = new QPushButton(QStringLiteral("UPC"), box);
    cxButton1->setAutoDefault(false);
    eanRow->addWidget(cxButton1);
    eanRow->addWidget(EEAN, 1);
    form->addRow(eanRow);
    // The text is read at the click, so it is the value the caller has put in the field by then.
    connect(cxButton1, &QPushButton::clicked, this, [this] { filterOnEquality(QStringLiteral("codeean"), EEAN->text()); });

    auto *buttons = new QHBoxLayout;
    BCreerSupport = resultButton(this, buttons, QStringLiteral("Créer le support"), ui::mrYes);
    buttons->addStretch();
    cxButton2 = resultButton(this, buttons, QStringLiteral("Annuler"), ui::mrAbort);
    BSkip = resultButton(this, buttons, QStringLiteral("Passer"), ui::mrIgnore);
    bFillData = resultButton(this, buttons, QStringLiteral("Ok + Documenter"), ui::mrNone);
    BOk = resultButton(this, buttons, QStringLiteral("Ok"), ui::mrNone);
    connect(BOk, &QPushButton::clicked, this, [this] { accept(false); });
    connect(bFillData, &QPushButton::clicked, this, [this] { accept(true); });
    m_acceptButtons = {BOk, bFillData};

    auto *lay = new QVBoxLayout(this);
    lay->addWidget(box);
    lay->addWidget(m_grid, 1);
    lay->addLayout(buttons);
    // Nothing is loaded yet, so this disables both accept buttons until OpenList() brings a
    // focused row.
    updateAcceptButtons();
}

// Defined here, where TCodes is complete: the header only declares it, and unique_ptr needs the
// full type to delete it.
TFAskIdentifieSupport::~TFAskIdentifieSupport() = default;

// Categories are gathered per release before the join, so a release in "Jazz" and "Live" gives one
// row with both names joined by a comma, not two rows with the same key. The cast cuts the joined
// text at 200 characters. The left joins keep releases that have no type or category. idsupport
// must stay in the select list, since focusedKey() looks it up by that name.
QString TFAskIdentifieSupport::listSql() const
{
    return QStringLiteral("WITH catsup AS (\n"
                          "  SELECT idsupport,STRING_AGG(libelle,',')::VARCHAR(200) AS categories\n"
                          "  FROM lienssupportscategories lsc\n"
                          "  LEFT JOIN categoriessupports cs ON cs.id_categoriesupport=lsc.idcategoriesupport\n"
                          "  GROUP BY idsupport\n"
                          ")\n"
                          "select s.idsupport, s.nom, s.interprete, s.ref, s.codeean, ts.nom AS typesupp, cs.categories\n"
                          "from supports s\n"
                          "LEFT JOIN typessupports ts USING(idtypesupport)\n"
                          "LEFT JOIN catsup cs ON cs.idsupport=s.idsupport\n"
                          "order by UPPER(s.nom)");
}

void TFAskIdentifieSupport::setupColumns()
{
    SetGridCaptions(m_grid,
                    {{"nom", "Nom"}, {"interprete", "Interprète"}, {"typesupp", "Type"}, {"ref", "Réf"},
                     {"codeean", "UPC"}, {"categories", "Catégories"}},
                    {QStringLiteral("idsupport")});
    m_grid->setDefaultFilterOperator(grid::FilterOp::Contains);
}

// Saves first and closes only if that succeeded. The key is read again at the click, and without
// one nothing happens.
void TFAskIdentifieSupport::accept(bool document)
{
    const int id = focusedKey();
    if (id < 0)
        return;
    bool ok = false;
    showErrorOf(
        [&] {
            // the codes and the completed fields are registered together or not at all
            pg::PgTransaction tx(m_conn);
            m_codes->AddCodesForSupport(id, idimport, Sig, ETitre->text(), EArtistes->text(),
                                        IdentifyReleaseCodeList(EEAN->text(), ECodeType->text(), ECode->text()));
            if (document)
                DocumentRelease(m_conn, id, ECodeType->text(), ECode->text(), EEAN->text(), ETitre->text(),
                                EArtistes->text());
            // The last step, so an exception from either write skips it and reaches showErrorOf()
            // with ok still false.
            tx.commit();
        },
        ok);
    if (!ok)
        return; // the dialog stays open with the error shown
    // Set only after the commit and before done(), so the caller finds the release here after mrOk
    // and -1 after any other result.
    Resultat = id;
    done(ui::mrOk);
}

// --- title dialog ----------------------------------------------------------------------------------

TFAskIdentifieTitre::TFAskIdentifieTitre(QWidget *AOwner, pg::PgConnection &conn)
    : TFAskIdentifieBase(AOwner, conn, QStringLiteral("idtitre"))
{
    setObjectName(QStringLiteral("FAskIdentifieTitre"));
    setWindowTitle(QStringLiteral("Identification du titre"));
    auto *box = new QGroupBox(QStringLiteral("Ce titre doit être identifié"), this);
    auto *form = new QFormLayout(box);
    LNumLigne = new QLabel(box);
    LTitre = new QLabel(box);
    LTitre->setStyleSheet(QStringLiteral("font-weight: bold; color: navy;"));
    LArtistes = new QLabel(box);
    LRelease = new QLabel(box);
    lLabel = new QLabel(box);
    LISRC = new QLabel(box);
    LUpc = new QLabel(box);
    LCodeType = new QLabel(box);
    Ecode = readOnlyEdit(box);
    EcodeButton = Ecode->addAction(QIcon(), QLineEdit::TrailingPosition);
    EcodeButton->setToolTip(QStringLiteral("Voir sur Soundcloud"));
    EcodeButton->setVisible(false);
    form->addRow(QStringLiteral("Ligne"), LNumLigne);
    form->addRow(QStringLiteral("Titre"), LTitre);
    form->addRow(QStringLiteral("Artiste(s)"), LArtistes);
    form->addRow(QStringLiteral("Album"), LRelease);
    form->addRow(QStringLiteral("Label"), lLabel);
    BISRC = new QPushButton(QStringLiteral("ISRC"), box);
    BISRC->setAutoDefault(false);
    form->addRow(BISRC, LISRC);
    form->addRow(QStringLiteral("UPC"), LUpc);
    auto *codeRow = new QHBoxLayout;
    codeRow->addWidget(LCodeType);
    codeRow->addWidget(Ecode, 1);
    form->addRow(QStringLiteral("Code"), codeRow);
    connect(BISRC, &QPushButton::clicked, this, [this] { filterOnEquality(QStringLiteral("isrc"), LISRC->text()); });

    auto *buttons = new QHBoxLayout;
    BCreerTitre = resultButton(this, buttons, QStringLiteral("Créer le titre"), ui::mrYes);
    buttons->addStretch();
    cxButton2 = resultButton(this, buttons, QStringLiteral("Annuler"), ui::mrAbort);
    BSkip = resultButton(this, buttons, QStringLiteral("Passer"), ui::mrIgnore);
    BOk = resultButton(this, buttons, QStringLiteral("Ok"), ui::mrNone);
    // Writes nothing: the key is checked again here, and the caller reads it from the still
    // focused row after mrOk.
    connect(BOk, &QPushButton::clicked, this, [this] {
        if (focusedKey() >= 0)
            done(ui::mrOk);
    });
    m_acceptButtons = {BOk};

    auto *lay = new QVBoxLayout(this);
    lay->addWidget(box);
    lay->addWidget(m_grid, 1);
    lay->addLayout(buttons);
    updateAcceptButtons();
}

// NULL codes come back as '', so titles without an ISRC look the same to the filters whichever way
// they were stored. UPPER keeps names that differ only in case next to each other.
QString TFAskIdentifieTitre::listSql() const
{
    return QStringLiteral("select idtitre, nom, interprete, projet, coalesce(isrc,'') as isrc, version, label, upc\n"
                          "from titres\n"
                          "order by UPPER(nom)");
}

void TFAskIdentifieTitre::setupColumns()
{
    SetGridCaptions(m_grid, {
        {"idtitre", "N°"}, {"nom", "Nom"},         {"interprete", "Interprète"}, {"projet", "Projet"},
        {"isrc", "ISRC"},  {"version", "Version"}, {"label", "Label"},           {"upc", "UPC"}});
    m_grid->setDefaultFilterOperator(grid::FilterOp::Equal);
    // These five columns match on part of the text, while idtitre, version and label keep the
    // exact match: 12 finds title 12, not 112 or 120. The names must agree with those listSql()
    // selects.
    for (const char *c : {"nom", "interprete", "projet", "isrc", "upc"})
        m_grid->setFilterOperator(m_grid->columnOf(QLatin1String(c)), grid::FilterOp::Contains);
}
