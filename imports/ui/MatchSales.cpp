/*
 * Shows the matching of one sales import in tabs and turns clicks into calls on the TMatchSales it
 * owns. Territories travel as TTerritoryRow lists: gridRows reads them from the model, a
 * TMatchSales call changes them and showRows rebuilds the model. The manual and create-all loops
 * receive the window itself as IMatchIdentify and IMatchCodes, so questions, progress and new
 * codes come back here while they run. begin and end bracket the runs, and a close asked in
 * between is carried out by end. Grids are refilled whole from query results, with raw values kept
 * under IdRole beside the displayed text.
 */
#include "imports/ui/MatchSales.h"

#include "foundation/Codes.h"
#include "foundation/Utils_Registry.h"
#include "platform/grid/GridLayout.h"
#include "platform/messages/Messages.h"
#include "platform/pg/PgConnection.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCompleter>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// Items hold their raw value (an id, or the country text of the file) under this role, while the
// display role holds what the user reads. Code that needs an id must read it from here, not from
// the text.
constexpr int IdRole = Qt::UserRole + 1;

// The country list of the "Nouvelles correspondances" column: names filtered by "contains", 30 rows.
class CountryDelegate : public QStyledItemDelegate
{
public:
    // The list is borrowed, not copied, and read again for each editor, so it has to stay alive as
    // long as cells can be edited. The window passes the address of its own m_countries.
    CountryDelegate(const QList<TCountry> *countries, QObject *parent) : QStyledItemDelegate(parent), m_countries(countries) {}
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        auto *box = new QComboBox(parent);
        box->setEditable(true);
        box->setMaxVisibleItems(30);
        // The blank entry makes index 0 mean "no country"; setEditorData and setModelData both
        // count on it being first.
        box->addItem(QString(), QVariant());
        for (const TCountry &c : *m_countries)
            box->addItem(c.pays, c.idpays);
        box->completer()->setFilterMode(Qt::MatchContains);
        box->completer()->setCaseSensitivity(Qt::CaseInsensitive);
        box->completer()->setCompletionMode(QCompleter::PopupCompletion);
        return box;
    }
    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        auto *box = static_cast<QComboBox *>(editor);
        // findData gives -1 for an id that is not in the list; max raises that to 0, so the editor
        // opens on the blank entry.
        box->setCurrentIndex(std::max(0, box->findData(index.data(IdRole))));
    }
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        auto *box = static_cast<QComboBox *>(editor);
        // The box is editable, so the text is looked up again instead of trusting the current
        // index. The match is on the whole text without regard to case: "france" finds "France",
        // while "fran" gives -1 and clears the cell. Testing i > 0 turns away both -1 and the
        // blank entry at 0.
        const int i = box->findText(box->currentText(), Qt::MatchFixedString);
        const QVariant id = i > 0 ? box->itemData(i) : QVariant();
        // Id and name are written together, because gridRows reads the id while the user sees only
        // the name.
        model->setData(index, id, IdRole);
        model->setData(index, i > 0 ? box->itemText(i) : QString(), Qt::DisplayRole);
    }

private:
    const QList<TCountry> *m_countries;
};

void Fill(QStandardItemModel *model, const pg::PgResult &r)
{
    // clear() drops the columns as well as the rows, so hidden columns must be hidden again by the
    // caller after each fill.
    model->clear();
    model->setHorizontalHeaderLabels(r.columnNames());
    for (int i = 0; i < r.rowCount(); ++i) {
        QList<QStandardItem *> row;
        for (int c = 0; c < r.columnCount(); ++c) {
            auto *item = new QStandardItem(r.text(i, c));
            // Undo reads the id of a match from this role in column 0.
            item->setData(r.value(i, c), IdRole);
            item->setEditable(false);
            row.append(item);
        }
        model->appendRow(row);
    }
}

QTableView *View(QWidget *parent)
{
    auto *v = new QTableView(parent);
    // The model is a child of the view and goes with it. ModelOf depends on its concrete type.
    v->setModel(new QStandardItemModel(v));
    v->setSelectionBehavior(QAbstractItemView::SelectRows);
    v->setSelectionMode(QAbstractItemView::SingleSelection);
    v->verticalHeader()->hide();
    v->horizontalHeader()->setStretchLastSection(true);
    return v;
}

QStandardItemModel *ModelOf(QTableView *v)
{
    // The cast is unchecked: it holds for views whose model is a QStandardItemModel, as View sets
    // up.
    return static_cast<QStandardItemModel *>(v->model());
}

} // namespace

// The countries are loaded before the widgets, since the column delegate and cbForce take their
// entries from them. The territories and grids are filled last, when the labels, views and models
// they write to exist.
TFMatchSales::TFMatchSales(pg::PgConnection &connection, TCodes &codes, int idImport, IdentifyFactory identify, QWidget *parent)
    : QWidget(parent), m_conn(connection), m_codes(codes), m_match(std::make_unique<TMatchSales>(connection, idImport)),
      m_identifyFactory(std::move(identify))
{
    setObjectName(QStringLiteral("FMatchSales"));
    setWindowTitle(QStringLiteral("Match sales"));
    // An accepted close deletes the window, so it must be created with new. It is also why a close
    // during a run has to be refused: the loop still calls back into this object.
    setAttribute(Qt::WA_DeleteOnClose);
    m_countries = m_match->Countries();

    auto *layout = new QVBoxLayout(this);
    LCaption = new QLabel(m_match->caption(), this);
    QFont f = LCaption->font();
    f.setBold(true);
    LCaption->setFont(f);
    layout->addWidget(LCaption);
    tabs = new QTabWidget(this);
    layout->addWidget(tabs);

    // Territories
    auto *ter = new QWidget;
    auto *tl = new QVBoxLayout(ter);
    vTerritories = new QTableView(ter);
    territories = new QStandardItemModel(0, 3, vTerritories);
    territories->setHorizontalHeaderLabels({QStringLiteral("Pays dans le fichier"), QStringLiteral("Correspondances enregistrées"),
                                            QStringLiteral("Nouvelles correspondances")});
    vTerritories->setModel(territories);
    // Only this column can be edited; showRows makes the items of the other two read-only.
    vTerritories->setItemDelegateForColumn(2, new CountryDelegate(&m_countries, vTerritories));
    vTerritories->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    vTerritories->verticalHeader()->hide();
    // The filter lets the window see Delete and Backspace before the table does.
    vTerritories->installEventFilter(this);
    tl->addWidget(vTerritories);
    auto *force = new QGroupBox(QStringLiteral("Forcer un territoire"), ter);
    auto *fl = new QHBoxLayout(force);
    cbForce = new QComboBox(force);
    for (const TCountry &c : m_countries)
        cbForce->addItem(c.pays, c.idpays);
    bForce = new QPushButton(QStringLiteral("Forcer"), force);
    const QString forceHint = QStringLiteral("Mettre le même territoire par défaut pour toutes les nouvelles correspondances vides");
    cbForce->setToolTip(forceHint);
    bForce->setToolTip(forceHint);
    fl->addWidget(cbForce, 1);
    fl->addWidget(bForce);
    tl->addWidget(force);
    auto *tb = new QHBoxLayout;
    bGuess = new QPushButton(QStringLiteral("Deviner"), ter);
    bGuess->setToolTip(QStringLiteral("Deviner les territoires en fonction des codes ISO internationaux"));
    LTerritories = new QLabel(ter);
    bApply = new QPushButton(QStringLiteral("Apply"), ter);
    tb->addWidget(bGuess);
    tb->addWidget(LTerritories, 1);
    tb->addWidget(bApply);
    tl->addLayout(tb);
    tabs->addTab(ter, QStringLiteral("Territories"));

    // Releases and titles
    const auto matchTab = [&](bool titles) {
        // Both matching tabs come from this one builder. The conditional assignments further down
        // store each widget in the releases or the titles member, so a widget added here needs a
        // pair of members if it is used later.
        auto *w = new QWidget;
        auto *l = new QVBoxLayout(w);
        auto *buttons = new QHBoxLayout;
        QPushButton *automatic = new QPushButton(titles ? QStringLiteral("Match auto") : QStringLiteral("Match automatique"), w);
        QPushButton *all = new QPushButton(titles ? QStringLiteral("Match and create all unknown titles")
                                                  : QStringLiteral("Match auto and create all unknown Releases"), w);
        QPushButton *manual = new QPushButton(titles ? QStringLiteral("Start titles match") : QStringLiteral("Start manual match"), w);
        buttons->addWidget(automatic);
        buttons->addWidget(all);
        buttons->addWidget(manual);
        buttons->addStretch();
        l->addLayout(buttons);
        auto *pb = new QProgressBar(w);
        pb->setFormat(QStringLiteral("%v / %m"));
        pb->setValue(0);
        l->addWidget(pb);
        QLabel *count = new QLabel(w);
        l->addWidget(count);
        if (!titles)
            l->addWidget(new QLabel(QStringLiteral("Types of rights"), w));
        QTableView *prev = View(w);
        l->addWidget(prev, 1);
        auto *undo = new QPushButton(QStringLiteral("Supprimer"), w);
        l->addWidget(undo, 0, Qt::AlignLeft);
        (titles ? bMatchTitlesAuto : bMatchAuto) = automatic;
        (titles ? bCreateAllTitles : bCreateAllReleases) = all;
        (titles ? bManualTitles : bManualReleases) = manual;
        (titles ? pbTitles : pbReleases) = pb;
        (titles ? LTitles : LReleases) = count;
        (titles ? vPrevTitlesMatch : vPrevReleasesMatch) = prev;
        (titles ? bUndoTitle : bUndoRelease) = undo;
        // Asking the user needs the dialogs of the factory. The create-all button stays enabled
        // without it, as that mode makes no dialogs.
        manual->setEnabled(bool(m_identifyFactory));
        tabs->addTab(w, titles ? QStringLiteral("Match titles") : QStringLiteral("Supports"));
    };
    // The order of the tabs matters: territories 0, releases 1, titles 2, then the two created
    // grids at 3 and 4, which the currentChanged handler recognises by i >= 3.
    matchTab(false);
    matchTab(true);
    vCreatedReleases = View(this);
    vCreatedTitles = View(this);
    tabs->addTab(vCreatedReleases, QStringLiteral("Created releases"));
    tabs->addTab(vCreatedTitles, QStringLiteral("Created titles"));

    auto *bottom = new QHBoxLayout;
    LReste = new QLabel(this);
    bClose = new QPushButton(QStringLiteral("Close"), this);
    bottom->addWidget(LReste, 1);
    bottom->addWidget(bClose);
    layout->addLayout(bottom);

    connect(bGuess, &QPushButton::clicked, this, [this] { Deviner(); });
    connect(bForce, &QPushButton::clicked, this, [this] { Forcer(); });
    connect(bApply, &QPushButton::clicked, this, [this] { Apply(); });
    connect(bMatchAuto, &QPushButton::clicked, this, [this] { MatchAuto(false); });
    connect(bMatchTitlesAuto, &QPushButton::clicked, this, [this] { MatchAuto(true); });
    connect(bCreateAllReleases, &QPushButton::clicked, this, [this] { MatchManually(false, true); });
    connect(bManualReleases, &QPushButton::clicked, this, [this] { MatchManually(false, false); });
    connect(bCreateAllTitles, &QPushButton::clicked, this, [this] { MatchManually(true, true); });
    connect(bManualTitles, &QPushButton::clicked, this, [this] { MatchManually(true, false); });
    connect(bUndoRelease, &QPushButton::clicked, this, [this] { Undo(false); });
    connect(bUndoTitle, &QPushButton::clicked, this, [this] { Undo(true); });
    connect(bClose, &QPushButton::clicked, this, &QWidget::close);
    // Connected after the tabs are added, because adding the first one already changes the current
    // tab, at a time when the grids do not exist. Opening a created grid queries it afresh; the
    // other tabs only get their column widths fitted if that is still due.
    connect(tabs, &QTabWidget::currentChanged, this, [this](int i) {
        if (i >= 3)
            refreshGrids();
        else
            fitOnFirstRows();
    });

    LoadTerritories();
    refreshGrids();
}

TFMatchSales::~TFMatchSales() = default;

QString TFMatchSales::titlesLayoutKey()
{
    return RegistryPrefix + QStringLiteral("\\MatchSales\\vPrevTitlesMatch");
}

void TFMatchSales::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    refreshCounts();
    // The stored layout is applied on the first show only; doing it again on a later show would
    // undo the column changes made since.
    if (!m_layoutRestored) {
        m_layoutRestored = true;
        grid::restoreViewLayout(vPrevTitlesMatch, titlesLayoutKey());
        if (!grid::readLayoutValue(titlesLayoutKey()).isEmpty())
            m_fitted.insert(vPrevTitlesMatch);
        // Hidden again after the restore, whatever the stored layout says about the id column.
        vPrevTitlesMatch->hideColumn(0);
    }
}

void TFMatchSales::closeEvent(QCloseEvent *e)
{
    if (m_running) {
        // The loop stops at its next group; the window closes when it has returned.
        m_closeAsked = true;
        e->ignore();
        return;
    }
    // Reached only when the close goes through, including the one end() issues after a run, as
    // m_running is false by then.
    grid::saveViewLayout(vPrevTitlesMatch, titlesLayoutKey());
    QWidget::closeEvent(e);
}

bool TFMatchSales::eventFilter(QObject *obj, QEvent *e)
{
    if (obj == vTerritories && e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(e)->key();
        const QModelIndex i = vTerritories->currentIndex();
        // Limited to the new country column. Both roles are emptied, which leaves the cell as if
        // the blank entry had been picked in the editor.
        if ((key == Qt::Key_Delete || key == Qt::Key_Backspace) && i.isValid() && i.column() == 2) {
            territories->setData(i, QVariant(), IdRole);
            territories->setData(i, QString(), Qt::DisplayRole);
            return true;
        }
    }
    return QWidget::eventFilter(obj, e);
}

// Claims the window for one run. A second click can arrive during a run because progress()
// processes events, and it then gets false. Each true must be paired with end(), or later runs and
// closing would stay refused.
bool TFMatchSales::begin()
{
    if (m_running)
        return false;
    m_running = true;
    return true;
}

void TFMatchSales::end()
{
    // Cleared before close(), since closeEvent refuses while the flag is set.
    m_running = false;
    if (m_closeAsked)
        close();
}

void TFMatchSales::refreshCounts()
{
    // countAll comes first: the labels below read the counters kept in m_match.
    m_match->countAll();
    LTerritories->setText(QStringLiteral("%1 pays(s) sans correspondance").arg(m_match->nbTerritoriesMatchLeft));
    LReleases->setText(QStringLiteral("%1 support(s) sans correspondance").arg(m_match->nbReleasesMatchLeft));
    LTitles->setText(QStringLiteral("%1 titre(s) sans correspondance").arg(m_match->nbTitlesMatchLeft));
    LReste->setText(m_match->resteText());
}

void TFMatchSales::refreshGrids()
{
    Fill(ModelOf(vPrevReleasesMatch), m_match->PreviousReleaseMatches());
    // A refill resets the columns: the user's layout of the title matches is carried over.
    const QString titlesLayout = ModelOf(vPrevTitlesMatch)->columnCount() > 0 ? grid::saveViewLayoutText(vPrevTitlesMatch) : QString();
    // On the first call the model has no columns yet, so the layout carried over is empty.
    Fill(ModelOf(vPrevTitlesMatch), m_match->PreviousTitleMatches());
    grid::restoreViewLayoutText(vPrevTitlesMatch, titlesLayout);
    // Column 0 carries the id for Undo and is of no use to the user. It has to be hidden after
    // every fill because the columns are new.
    vPrevReleasesMatch->hideColumn(0);
    vPrevTitlesMatch->hideColumn(0);
    Fill(ModelOf(vCreatedReleases), m_match->CreatedReleases());
    Fill(ModelOf(vCreatedTitles), m_match->CreatedTitles());
    fitOnFirstRows();
}

void TFMatchSales::fitOnFirstRows()
{
    // Measured on the rows in view, so only once a grid shows rows; later widths are the user's.
    for (QTableView *v : {vPrevReleasesMatch, vPrevTitlesMatch, vCreatedReleases, vCreatedTitles}) {
        // A grid on a hidden tab or without rows is skipped without being marked, so it gets
        // another chance at the next tab change or refill. Once marked it is left alone.
        if (m_fitted.contains(v) || !v->isVisible() || v->model()->rowCount() == 0)
            continue;
        m_fitted.insert(v);
        grid::fitColumnsToContents(v);
    }
}

// The reverse of showRows, including choices not applied yet. It needs an item in all three cells
// of a row, which showRows provides.
QList<TTerritoryRow> TFMatchSales::gridRows() const
{
    QList<TTerritoryRow> rows;
    for (int i = 0; i < territories->rowCount(); ++i)
        rows.append({territories->item(i, 0)->data(IdRole).toString(), territories->item(i, 0)->text(),
                     territories->item(i, 1)->data(IdRole), territories->item(i, 2)->data(IdRole)});
    return rows;
}

void TFMatchSales::showRows(const QList<TTerritoryRow> &rows)
{
    // Validity is tested before the comparison because an unset id converts to 0, which must not
    // be taken for a country. An id that is not in the list gives an empty name, but the cell
    // still keeps the id.
    const auto name = [this](const QVariant &id) {
        for (const TCountry &c : m_countries)
            if (id.isValid() && c.idpays == id.toInt())
                return c.pays;
        return QString();
    };
    // Removes the rows only; clear() would also take the headers away.
    territories->setRowCount(0);
    for (const TTerritoryRow &r : rows) {
        auto *text = new QStandardItem(r.country_text_displayed);
        text->setData(r.country_text, IdRole);
        text->setEditable(false);
        auto *saved = new QStandardItem(name(r.saved_idpays));
        saved->setData(r.saved_idpays, IdRole);
        saved->setEditable(false);
        auto *fresh = new QStandardItem(name(r.new_idpays));
        fresh->setData(r.new_idpays, IdRole);
        territories->appendRow({text, saved, fresh});
    }
    // The whole "Forcer" group box disappears when there is no row to apply it to.
    cbForce->parentWidget()->setVisible(!rows.isEmpty());
}

void TFMatchSales::LoadTerritories()
{
    showRows(m_match->LoadTerritories());
}

// The static call gets only the rows and the countries, so the guesses stay in the grid until
// Apply hands them over.
void TFMatchSales::Deviner()
{
    QList<TTerritoryRow> rows = gridRows();
    TMatchSales::Deviner(rows, m_countries);
    showRows(rows);
}

void TFMatchSales::Forcer()
{
    // The index is -1 when the country list is empty.
    if (cbForce->currentIndex() < 0)
        return;
    QList<TTerritoryRow> rows = gridRows();
    TMatchSales::Forcer(rows, cbForce->currentData().toInt());
    showRows(rows);
}

void TFMatchSales::Apply()
{
    if (!begin())
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        // If this throws, showRows is not reached and the user's choices stay in the grid for
        // another try.
        showRows(m_match->ApplyTerritories(gridRows()));
    } catch (const tarsel::Error &e) {
        // Override cursors stack. The wait cursor is taken off for the message box and put back so
        // that the single restore below still has one to remove.
        QApplication::restoreOverrideCursor();
        ui::ShowError(e.message());
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    QApplication::restoreOverrideCursor();
    refreshCounts();
    end();
}

void TFMatchSales::MatchAuto(bool titles)
{
    if (!begin())
        return;
    try {
        titles ? m_match->MatchTitles() : m_match->MatchReleases();
    } catch (const tarsel::Error &e) {
        // An error does not leave the method: the counts are read again and end() is reached
        // either way.
        ui::ShowError(tarsel::errorText(e));
    }
    refreshCounts();
    end();
}

void TFMatchSales::MatchManually(bool titles, bool createAll)
{
    if (!begin())
        return;
    // Set before the loop starts, since progress() writes to this bar.
    m_progress = titles ? pbTitles : pbReleases;
    try {
        // Dialogs are made only for the ask mode. With createAll m_identify stays empty, and a
        // question would be answered with Stop.
        if (!createAll && m_identifyFactory)
            m_identify = m_identifyFactory(this);
        // The window is passed twice, once as IMatchIdentify and once as IMatchCodes. Events are
        // processed inside the call, so m_closeAsked may have changed when it returns.
        const TManualMatchResult r = titles ? m_match->MatchTitlesManually(createAll, *this, *this)
                                            : m_match->MatchReleasesManually(createAll, *this, *this);
        m_identify.reset();
        refreshCounts();
        refreshGrids();
        // After a close request the summary is left out, so end() can close the window at once.
        if (!m_closeAsked)
            ui::MessageDlg(r.text(), ui::MsgType::Information, ui::mbOK, r.caption());
    } catch (const tarsel::Error &e) {
        m_identify.reset();
        ui::ShowError(tarsel::errorText(e));
        refreshCounts();
    }
    end();
}

void TFMatchSales::Undo(bool titles)
{
    QTableView *v = titles ? vPrevTitlesMatch : vPrevReleasesMatch;
    const QModelIndex i = v->currentIndex();
    if (!i.isValid() || m_running)
        return;
    if (ui::MessageDlg(QStringLiteral("Supprimer cette correspondance ?"), ui::MsgType::Warning, ui::mbYes | ui::mbCancel) != ui::mrYes)
        return;
    try {
        // The row number leads to the hidden column 0, whose raw value is the id of the match.
        m_match->UndoMatch(ModelOf(v)->item(i.row(), 0)->data(IdRole).toInt());
    } catch (const tarsel::Error &e) {
        ui::ShowError(tarsel::errorText(e));
    }
    refreshGrids();
}

// Passes the question on to the dialogs of the current run; without them the answer is Stop, which
// ends the asking. askTitle does the same for titles.
TIdentifyAnswer TFMatchSales::askRelease(const TMatchGroup &g, int position, int count, const QString &signature)
{
    return m_identify ? m_identify->askRelease(g, position, count, signature) : TIdentifyAnswer{TIdentifyAnswer::Stop, 0};
}

TIdentifyAnswer TFMatchSales::askTitle(const TMatchGroup &g, int position, int count)
{
    return m_identify ? m_identify->askTitle(g, position, count) : TIdentifyAnswer{TIdentifyAnswer::Stop, 0};
}

// Called by the loops between groups; true asks them to stop. With done 3 and count 10 the bar
// reads "3 / 10". The flag is read after the events are processed, so a close handled during this
// very call already takes effect.
bool TFMatchSales::progress(int done, int count)
{
    m_progress->setMaximum(count);
    m_progress->setValue(done);
    QApplication::processEvents();
    return m_closeAsked;
}

// The loops ask for codes through this interface, and the window forwards to the shared TCodes,
// returning its result unchanged.
int TFMatchSales::addCodesForSupport(int id, int imp, const QString &sig, const QString &t, const QString &a, const QString &l)
{
    return m_codes.AddCodesForSupport(id, imp, sig, t, a, l);
}

int TFMatchSales::addCodesForTitre(int id, int imp, const QString &sig, const QString &t, const QString &a, const QString &l)
{
    return m_codes.AddCodesForTitre(id, imp, sig, t, a, l);
}
