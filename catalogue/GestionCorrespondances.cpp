/*
 * Shows the learned correspondences in searchable or read-only lists. The title and release
 * windows share one base class, whose kind selects the query, the captions and the record a double
 * click opens. Their list stays empty until search loads it; delete, export and open then work on
 * what the grid holds. The country window instead binds its grid to a dataset its logic has
 * already opened, and sends the navigator's delete button to that logic. The SQL and the delete
 * questions stay in the logic.
 */
#include "catalogue/GestionCorrespondances.h"
#include "catalogue/GridQuery.h"
#include "catalogue/RecordWindowParts.h"
#include "catalogue/brelldx.h"

#include "foundation/DataModule.h"
#include "foundation/Globals.h"
#include "foundation/WindowHelpers.h"
#include "platform/grid/DatasetGrid.h"
#include "platform/grid/Grid.h"
#include "platform/grid/GridModel.h"
#include "platform/messages/Messages.h"

#include <QAction>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

using recordparts::run;
using recordparts::s;
namespace rs = correspondancestexts;

TFGestionCorrespondances::TFGestionCorrespondances(TCodeKind kind, pg::PgConnection &connection, QWidget *parent)
    : QWidget(parent), m_kind(kind), m_conn(connection)
{
    setAttribute(Qt::WA_DeleteOnClose);
    auto *root = new QVBoxLayout(this);
    auto *box = new QGroupBox(s("Filtrage"), this);
    auto *bl = new QVBoxLayout(box);
    auto *intro = new QLabel(rs::Msg_Filter, box);
    intro->setWordWrap(true);
    bl->addWidget(intro);
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(s("Signature"), box));
    ESignature = new QLineEdit(box);
    ESignature->setObjectName(QStringLiteral("ESignature"));
    ESignature->setMaxLength(10);
    // Signatures are upper case: what is typed shows and is searched so.
    connect(ESignature, &QLineEdit::textEdited, this, [this](const QString &t) {
        // textEdited comes from the user's typing only, so the setText below does not call this
        // handler again.
        const QString upper = t.toUpper();
        if (upper != t) {
            // setText moves the cursor to the end. Typing b between A and C gives AbC with the
            // cursor at 2; the text becomes ABC and the cursor goes back to 2, so typing can go on
            // in the middle.
            const int pos = ESignature->cursorPosition();
            ESignature->setText(upper);
            ESignature->setCursorPosition(pos);
        }
    });
    connect(ESignature, &QLineEdit::returnPressed, this, [this] { search(); });
    row->addWidget(ESignature);
    BSearch = new QPushButton(s("Rechercher"), box);
    BSearch->setDefault(true);
    BExportExcel = new QPushButton(s("Export Excel"), box);
    BSupprimer = new QPushButton(s("Supprimer"), box);
    BSupprimer->setToolTip(rs::Hint_Delete);
    for (QPushButton *b : {BSearch, BExportExcel, BSupprimer})
        row->addWidget(b);
    row->addStretch(1);
    bl->addLayout(row);
    root->addWidget(box);

    vCorresp = new grid::TGrid(this);
    // The two kinds get different object names, so that their grids can be told apart by name.
    vCorresp->setObjectName(kind == TCodeKind::Titles ? QStringLiteral("vCorrespTitres") : QStringLiteral("vCorrespSupports"));
    // A list to read: rows are deleted by "Supprimer" only.
    for (int b : {grid::nbInsert, grid::nbDelete, grid::nbEdit, grid::nbPost, grid::nbCancel})
        vCorresp->setNavButtonVisible(b, false);
    root->addWidget(vCorresp, 1);

    connect(BSearch, &QPushButton::clicked, this, [this] { run([this] { search(); }); });
    connect(BSupprimer, &QPushButton::clicked, this, [this] { run([this] { deleteFocused(); }); });
    connect(BExportExcel, &QPushButton::clicked, this, [this] {
        const QString file = QFileDialog::getSaveFileName(this, rs::Title_Export, CurrentDir, s("*.xlsx"));
        // A cancelled dialog gives an empty name, and then nothing is exported.
        if (!file.isEmpty())
            run([&] { exportExcel(file); });
    });
    connect(vCorresp, &grid::TGrid::navButtonClicked, this, [this](int index, bool &done) {
        // Refresh is taken over here, which done reports: reading the list again means running the
        // search with whatever signature the field holds now. Other buttons leave done as it was.
        if (index == grid::nbRefresh) {
            done = true;
            run([this] { search(); });
        }
    });
    connect(vCorresp, &grid::TGrid::rowDoubleClicked, this, [this] { run([this] { openFocused(); }); });
    resize(1100, 650);
}

void TFGestionCorrespondances::search()
{
    const TCodesQuery q = CorrespondancesSearch(m_kind, ESignature->text());
    const bool titles = m_kind == TCodeKind::Titles;
    // The captions name columns of the result, so they are set in the function passed to the load
    // rather than before it. idtitre and idsupport get no caption but must stay in the SQL, as
    // openFocused finds them by name.
    LoadGridNow(vCorresp, m_conn, q.sql, q.params, [this, titles] {
        if (titles)
            SetGridCaptions(vCorresp,
                            {{"created", "created"}, {"idcode", "idCode"}, {"provider", "Provider"}, {"title", "Title"},
                             {"code", "Code"}, {"artist", "Artist"}, {"nom", "Nom"}, {"interprete", "Interprète"},
                             {"nomprojet", "Projet"}, {"isrc", "ISRC"}},
                            {s("idtitre")});
        else
            SetGridCaptions(vCorresp,
                            {{"created", "created"}, {"idcode", "idCode"}, {"provider", "Provider"}, {"title", "Title"},
                             {"artist", "Artist"}, {"code", "Code"}, {"nom", "Nom"}, {"interprete", "Interprète"},
                             {"nomprojet", "Projet"}, {"ref", "Réf"}},
                            {s("codetype"), s("idsupport")});
        vCorresp->setFilterRowVisible(true);
        vCorresp->setDefaultFilterOperator(grid::FilterOp::Contains);
    });
}

QVariant TFGestionCorrespondances::focusedValue(const QString &column) const
{
    // Without a focused row, or when the loaded list has no such column, the answer is an invalid
    // QVariant. It counts as Null, which is how deleteFocused and openFocused come to do nothing.
    const qint64 row = vCorresp->focusedDataRow();
    const int col = vCorresp->columnOf(column);
    if (row < 0 || col < 0)
        return {};
    return vCorresp->model()->data().value(row, col);
}

void TFGestionCorrespondances::deleteFocused()
{
    // The list is not read again: the deleted row stays until the next search.
    DeleteCorrespondance(m_conn, focusedValue(QStringLiteral("idcode")));
}

void TFGestionCorrespondances::exportExcel(const QString &fileName)
{
    ExportGridToXlsx(fileName, *vCorresp);
}

void TFGestionCorrespondances::openFocused()
{
    // The key serves twice: as the column to read and as the name that tells OpenRecordWindow
    // which kind of record to open.
    const QString key = m_kind == TCodeKind::Titles ? QStringLiteral("idtitre") : QStringLiteral("idsupport");
    const QVariant id = focusedValue(key);
    if (!id.isNull())
        OpenRecordWindow(key, id);
}

void TFGestionCorrespondances::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    recordparts::placeOnFirstShow(this, m_placed);
}

TFGestionCorrespondancesTitres::TFGestionCorrespondancesTitres() : TFGestionCorrespondancesTitres(*DM->PgConnection1) {}

// The base class receives the kind and builds the controls from it; the object name and the title
// are left to set here.
TFGestionCorrespondancesTitres::TFGestionCorrespondancesTitres(pg::PgConnection &connection, QWidget *parent)
    : TFGestionCorrespondances(TCodeKind::Titles, connection, parent)
{
    setObjectName(QStringLiteral("FGestionCorrespondancesTitres"));
    setWindowTitle(rs::Caption_Titles);
}

TFGestionCorrespondancesSupports::TFGestionCorrespondancesSupports()
    : TFGestionCorrespondancesSupports(*DM->PgConnection1)
{
}

TFGestionCorrespondancesSupports::TFGestionCorrespondancesSupports(pg::PgConnection &connection, QWidget *parent)
    : TFGestionCorrespondances(TCodeKind::Releases, connection, parent)
{
    setObjectName(QStringLiteral("FGestionCorrespondancesSupports"));
    setWindowTitle(rs::Caption_Releases);
}

TFCorrespondancesPays::TFCorrespondancesPays() : TFCorrespondancesPays(*DM->PgConnection1) {}

TFCorrespondancesPays::TFCorrespondancesPays(pg::PgConnection &connection, QWidget *parent)
    : QWidget(parent), m_logic(std::make_unique<TCorrespondancesPaysLogic>(connection))
{
    setObjectName(QStringLiteral("FCorrespondancesPays"));
    setWindowTitle(rs::Caption_Countries);
    setAttribute(Qt::WA_DeleteOnClose);
    auto *root = new QVBoxLayout(this);
    // The columns are read only and the editing buttons are hidden below, so deleting is the one
    // change this window offers.
    vCorrespPays = recordparts::makeGrid(
        m_logic->qCorrespPays,
        {recordparts::readOnly(grid::EditColumn::spin(s("id_corresppays"), s("N°"))),
         recordparts::readOnly(grid::EditColumn::text(s("cor_pays"), s("Fichier de ventes"))),
         recordparts::readOnly(grid::EditColumn::text(s("pays"), s("Base de pays")))},
        QStringLiteral("vCorrespPays"), this);
    recordparts::hideButtons(vCorrespPays, {grid::nbFirst, grid::nbPrior, grid::nbNext, grid::nbLast, grid::nbInsert,
                                            grid::nbEdit, grid::nbPost, grid::nbCancel, grid::nbRefresh});
    // The delete action is looked up by its object name, nav followed by the button number. When
    // none is found, the window works on without the hint.
    if (auto *del = vCorrespPays->navigator()->findChild<QAction *>(QStringLiteral("nav%1").arg(grid::nbDelete)))
        del->setToolTip(rs::Hint_Delete);
    // The navigator's own question is switched off because deleteCurrent asks one; otherwise the
    // user would have to confirm twice.
    vCorrespPays->navigator()->setConfirmDelete(false);
    vCorrespPays->navigator()->setBeforeDelete([this] {
        run([this] { m_logic->deleteCurrent(); });
        return false; // deleted by the logic, or kept
    });
    root->addWidget(vCorrespPays);
    resize(600, 600);
}

TFCorrespondancesPays::~TFCorrespondancesPays() = default;

void TFCorrespondancesPays::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Columns are fitted only when placeOnFirstShow returns true, not at every show.
    if (recordparts::placeOnFirstShow(this, m_placed))
        recordparts::fitColumns(vCorrespPays);
}
