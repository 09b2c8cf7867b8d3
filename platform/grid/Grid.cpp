/*
 * Puts a table view over a row model and surrounds it with a grouping box, a filter row, a totals
 * footer and a navigator bar. What the user does in these parts is passed to the model, whose
 * rebuilt signal returns through onRebuilt to redo spans, group chips, filter fields and the
 * position label. Header section 0 is the selection column, so data column c sits in section c +
 * 1. The filter fields are placed by hand and follow the header's and scroll bar's signals. The
 * arrangement can be saved as JSON text, and the visible columns exported to a workbook.
 */
#include "platform/grid/Grid.h"
#include "platform/grid/GridFooter.h"
#include "platform/grid/GridLayout.h"

#include "platform/workbook/WorkbookWriter.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDrag>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QPainter>
#include <QScrollBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace grid {

// Links the drag started in TGrid::eventFilter with the drop in GridGroupBox. The data under this
// type is the data column number as decimal text, so column 3 travels as "3".
static const char *kColumnMime = "application/x-tarsel-gridcolumn";

// --- program-wide texts --------------------------------------------------------------------------------

namespace {
GridTexts &gridTexts()
{
    // Built on first use, so a grid can read the texts without depending on the order in which
    // statics are initialised. The reference returned lets SetGridTexts overwrite this same
    // object.
    static GridTexts t{QStringLiteral("Déplacez un en-tête de colonne ici pour grouper par cette colonne."),
                       QStringLiteral("(Aucun élément à afficher)"), QStringLiteral("Effacer"),
                       QStringLiteral("Aujourd'hui")};
    return t;
}
} // namespace

void SetGridTexts(const GridTexts &texts)
{
    gridTexts() = texts; // user-interface thread only, like the grids that read them
    // Sent after the assignment because listeners read the texts again through CurrentGridTexts.
    Q_EMIT GridTextsNotifier::instance().changed();
}

GridTexts CurrentGridTexts()
{
    return gridTexts();
}

GridTextsNotifier &GridTextsNotifier::instance()
{
    // One object for the whole program: SetGridTexts is a free function and needs a QObject to
    // signal through, and each grid connects to it in its constructor.
    static GridTextsNotifier n;
    return n;
}

// --- table view --------------------------------------------------------------------------------------

GridTableView::GridTableView(QWidget *parent) : QTableView(parent)
{
    setSelectionMode(QAbstractItemView::NoSelection); // the model's check-box selection is the selection
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(true);
    setWordWrap(false);
    // Row height follows the font: text 16 pixels high gives rows of 22.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    verticalHeader()->hide();
    horizontalHeader()->setSectionsMovable(true);
    horizontalHeader()->setSortIndicatorShown(true);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setHighlightSections(false);
}

// Updates the model's selection first and then lets QTableView handle the press, which moves the
// current cell. A click in column 0 skips the selection code here and goes straight to the base
// class.
void GridTableView::mousePressEvent(QMouseEvent *e)
{
    const QModelIndex idx = indexAt(e->position().toPoint());
    auto *m = qobject_cast<GridModel *>(model());
    if (m && idx.isValid() && e->button() == Qt::LeftButton) {
        const auto kind = m->rowKind(idx.row());
        if (kind == GridModel::GroupRow && idx.column() != 0) {
            // The toggle can change the number of rows, so the row is limited to the new count
            // before it becomes current. Returning skips the base class, which is why the current
            // cell is set by hand.
            m->setGroupExpanded(idx.row(), !m->isGroupExpanded(idx.row()));
            setCurrentIndex(m->index(qMin(idx.row(), m->rowCount() - 1), 1));
            return;
        }
        if (kind == GridModel::DataRow && idx.column() != 0) {
            // a plain click selects the row alone, Ctrl adds or removes it, as the list users expect
            const qint64 r = m->dataRowAt(idx.row());
            if (e->modifiers() & Qt::ControlModifier)
                m->setSelected(r, !m->isSelected(r));
            else if (!(e->modifiers() & Qt::ShiftModifier)) {
                // A click on the row that is already the sole selection changes nothing. A click
                // on one of several selected rows reduces the selection to that row.
                if (!(m->selectedCount() == 1 && m->isSelected(r))) {
                    m->clearSelection();
                    m->setSelected(r, true);
                }
            } else {
                // The range starts at the current row, which still is the one from before this
                // click because the base class runs last. With row 7 current, a Shift click on row
                // 4 selects 4 to 7; with no current row, -1 is raised to 0.
                const int from = qMax(0, currentIndex().row());
                m->clearSelection();
                for (int v = qMin(from, idx.row()); v <= qMax(from, idx.row()); ++v)
                    m->setSelected(m->dataRowAt(v), true);
            }
        }
    }
    QTableView::mousePressEvent(e);
}

void GridTableView::keyPressEvent(QKeyEvent *e)
{
    auto *m = qobject_cast<GridModel *>(model());
    // Space toggles the selection of a data row. It is consumed on other row kinds too, so the
    // base class does not see it there.
    if (m && e->key() == Qt::Key_Space && currentIndex().isValid()) {
        const int v = currentIndex().row();
        if (m->rowKind(v) == GridModel::DataRow)
            m->setSelected(m->dataRowAt(v), !m->isSelected(m->dataRowAt(v)));
        return;
    }
    // Plus and minus set a definite state rather than toggling, so plus on an open group leaves it
    // open. On data rows both keys go to the base class.
    if (m && (e->key() == Qt::Key_Plus || e->key() == Qt::Key_Minus) && currentIndex().isValid() &&
        m->rowKind(currentIndex().row()) == GridModel::GroupRow) {
        m->setGroupExpanded(currentIndex().row(), e->key() == Qt::Key_Plus);
        return;
    }
    QTableView::keyPressEvent(e);
}

void GridTableView::paintEvent(QPaintEvent *e)
{
    QTableView::paintEvent(e);
    auto *m = qobject_cast<GridModel *>(model());
    // Without the isLoading test the no-data text would show while the rows of a list are still on
    // their way.
    if (!m || m->rowCount() > 0 || m->isLoading())
        return;
    QPainter p(viewport());
    p.setPen(palette().color(QPalette::Disabled, QPalette::Text));
    p.drawText(viewport()->rect().adjusted(4, 8, -4, -4), Qt::AlignHCenter | Qt::AlignTop,
               CurrentGridTexts().noDataToDisplay);
}

// --- filter row ----------------------------------------------------------------------------------------

class GridFilterRow : public QWidget
{
public:
    explicit GridFilterRow(TGrid *g) : QWidget(g), m_grid(g) { setFixedHeight(fontMetrics().height() + 10); }

    // Makes one field per data column, so positions in m_edits and m_ops are data column numbers.
    // The handlers capture that number, which is why setColumns has to call this again whenever
    // the columns change.
    void rebuild()
    {
        // The operator actions belong to their line edits and are deleted with them, so m_ops is
        // merely emptied.
        qDeleteAll(m_edits);
        m_edits.clear();
        m_ops.clear();
        for (int c = 0; c < m_grid->m_model->dataColumnCount(); ++c) {
            auto *e = new QLineEdit(this);
            e->setFrame(false);
            e->setClearButtonEnabled(true);
            QAction *op = e->addAction(QIcon(), QLineEdit::LeadingPosition);
            m_ops << op;
            refreshOp(c);
            connect(op, &QAction::triggered, this, [this, c, e] {
                QMenu menu;
                // Walks the operators by numeric value, so the FilterOp values from Contains to
                // NotNull must be consecutive. The value is kept in the action's data and cast
                // back once chosen.
                for (int i = int(FilterOp::Contains); i <= int(FilterOp::NotNull); ++i) {
                    QAction *a = menu.addAction(filterOpName(FilterOp(i)));
                    a->setCheckable(true);
                    a->setChecked(m_grid->m_model->filter(c).op == FilterOp(i));
                    a->setData(i);
                }
                menu.addSeparator();
                QAction *values = menu.addAction(QStringLiteral("Valeurs..."));
                QAction *chosen = menu.exec(e->mapToGlobal(QPoint(0, e->height())));
                // The values entry has to be tested first: it carries no data, and toInt would
                // turn that into 0, an operator number. A dismissed menu returns null and changes
                // nothing.
                if (chosen == values)
                    m_grid->showFilterPopup(c);
                else if (chosen)
                    m_grid->setFilterOperator(c, FilterOp(chosen->data().toInt()));
            });
            // textEdited reports what the user types but not setText, so the text that refreshOp
            // writes back does not return as a new filter.
            connect(e, &QLineEdit::textEdited, this, [this, c](const QString &t) { m_grid->setFilterText(c, t); });
            m_edits << e;
        }
        place();
    }

    // Shows the model's filter of one column in its field: operator as icon, operator name as
    // tooltip and the text. A list of chosen values has no text of its own, so the tooltip
    // mentions it.
    void refreshOp(int c)
    {
        // Indexed by the numeric value of FilterOp, so the order must follow the enum. An operator
        // added there needs a symbol here, or the lookup runs past the end.
        static const char *symbols[] = {"∋", "=", "≠", "<", "≤", ">", "≥", "a…", "…a", "∌", "∅", "≠∅"};
        if (c < 0 || c >= m_ops.size())
            return;
        const ColumnFilter f = m_grid->m_model->filter(c);
        QPixmap pm(16, 16);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.drawText(pm.rect(), Qt::AlignCenter, QString::fromUtf8(symbols[int(f.op)]));
        // The painter has to let go of the pixmap before an icon is made from it.
        p.end();
        m_ops[c]->setIcon(QIcon(pm));
        m_ops[c]->setToolTip(filterOpName(f.op) + (f.values.isEmpty() ? QString() : QStringLiteral(" (liste)")));
        // During rebuild the field is not in the list yet and value gives null. An equal text is
        // left alone because setText would move the cursor to the end while the user types.
        if (m_edits.value(c) && m_edits[c]->text() != f.text)
            m_edits[c]->setText(f.text);
    }

    void refreshAll()
    {
        for (int c = 0; c < m_edits.size(); ++c)
            refreshOp(c);
    }

    void place()
    {
        QHeaderView *h = m_grid->m_view->horizontalHeader();
        // The left edge of the view's viewport in this widget's coordinates: its position within
        // the grid, less this row's own offset.
        const int x0 = m_grid->m_view->viewport()->mapTo(m_grid, QPoint(0, 0)).x() - this->x();
        for (int c = 0; c < m_edits.size(); ++c) {
            const int section = c + 1;
            // Hiding the field leaves the column's filter in the model untouched.
            if (h->isSectionHidden(section)) {
                m_edits[c]->hide();
                continue;
            }
            // sectionViewportPosition already accounts for scrolling. With x0 at 1, a section at
            // 126 that is 100 wide gets a field at x 127, 99 wide, which leaves a one-pixel gap to
            // its neighbour.
            m_edits[c]->setGeometry(x0 + h->sectionViewportPosition(section), 2, h->sectionSize(section) - 1, height() - 4);
            m_edits[c]->show();
        }
    }

    QLineEdit *edit(int c) const { return m_edits.value(c); }

protected:
    void resizeEvent(QResizeEvent *) override { place(); }

private:
    TGrid *m_grid;
    QList<QLineEdit *> m_edits;
    QList<QAction *> m_ops;
};

// --- grouping box ---------------------------------------------------------------------------------------

class GridGroupBox : public QFrame
{
public:
    explicit GridGroupBox(TGrid *g) : QFrame(g), m_grid(g)
    {
        setAcceptDrops(true);
        setFrameShape(QFrame::StyledPanel);
        setMinimumHeight(fontMetrics().height() + 14);
        m_layout = new QHBoxLayout(this);
        m_layout->setContentsMargins(4, 2, 4, 2);
        // Already reads the group columns through the grid, so TGrid must have created its model
        // before this box.
        refresh();
    }

    // Rebuilds the content from the model: the prompt when nothing is grouped, otherwise one chip
    // per group column in level order. dropEvent counts on that order.
    void refresh()
    {
        // takeAt hands the item over to the caller. The stretch has no widget, and deleting its
        // null pointer does nothing.
        while (QLayoutItem *it = m_layout->takeAt(0)) {
            delete it->widget();
            delete it;
        }
        const QList<int> groups = m_grid->m_model->groupColumns();
        if (groups.isEmpty()) {
            m_prompt = new QLabel(CurrentGridTexts().groupByPrompt, this);
            m_layout->addWidget(m_prompt);
        } else {
            // The label was deleted in the loop above. groupBoxPrompt reads this pointer, so it
            // must not keep the old address.
            m_prompt = nullptr;
        }
        for (int col : groups) {
            auto *b = new QToolButton(this);
            b->setText(m_grid->m_model->columnCaption(col) + QStringLiteral("  ✕"));
            b->setToolTip(QStringLiteral("Cliquer pour ne plus grouper par cette colonne"));
            connect(b, &QToolButton::clicked, this, [this, col] { m_grid->m_model->removeGroupColumn(col); });
            m_layout->addWidget(b);
        }
        m_layout->addStretch();
    }

protected:
    void dragEnterEvent(QDragEnterEvent *e) override
    {
        // Drags of other kinds are not accepted, so dropEvent can count on a column number being
        // present.
        if (e->mimeData()->hasFormat(QString::fromLatin1(kColumnMime)))
            e->acceptProposedAction();
    }
    void dropEvent(QDropEvent *e) override
    {
        const int col = e->mimeData()->data(QString::fromLatin1(kColumnMime)).toInt();
        // the drop position among the chips decides the level
        int pos = 0;
        // Counts the chips whose centre lies left of the drop. With centres at 40 and 120, a drop
        // at 80 gives 1, so the column becomes the second level. The prompt and the stretch are no
        // tool buttons and are not counted.
        for (int i = 0; i < m_layout->count(); ++i)
            if (QWidget *w = m_layout->itemAt(i)->widget())
                if (qobject_cast<QToolButton *>(w) && w->geometry().center().x() < e->position().x())
                    ++pos;
        m_grid->m_model->addGroupColumn(col, pos);
        e->acceptProposedAction();
    }

private:
    TGrid *m_grid;
    QHBoxLayout *m_layout;

public:
    QLabel *m_prompt = nullptr; // while no column groups
};

// --- the grid -------------------------------------------------------------------------------------------

NavButtonLook navButtonLook(int index)
{
    // Shared with DatasetNavigator, which also shows post and cancel. An index without a look of
    // its own, such as a custom button's, gets empty texts.
    switch (index) {
    case nbFirst: return {QStringLiteral("|◀"), QStringLiteral("Premier")};
    case nbPrior: return {QStringLiteral("◀"), QStringLiteral("Précédent")};
    case nbNext: return {QStringLiteral("▶"), QStringLiteral("Suivant")};
    case nbLast: return {QStringLiteral("▶|"), QStringLiteral("Dernier")};
    case nbInsert: return {QStringLiteral("+"), QStringLiteral("Ajouter")};
    case nbDelete: return {QStringLiteral("−"), QStringLiteral("Supprimer")};
    case nbEdit: return {QStringLiteral("✎"), QStringLiteral("Ouvrir/modifier")};
    case nbPost: return {QStringLiteral("✓"), QStringLiteral("Enregistrer")};
    case nbCancel: return {QStringLiteral("✗"), QStringLiteral("Annuler")};
    case nbRefresh: return {QStringLiteral("⟳"), QStringLiteral("Actualiser")};
    default: return {};
    }
}

QString navigatorInfoText(qint64 index, qint64 count)
{
    // Callers pass a position counted from 1, with 0 for no current row: 3 rows and none current
    // give "0 / 3".
    return QStringLiteral("%1 / %2").arg(index).arg(count);
}

TGrid::TGrid(QWidget *parent) : QWidget(parent)
{
    // The model and view come first because the parts created below take the view or read the
    // model, some as early as their constructor.
    m_model = new GridModel(this);
    m_view = new GridTableView(this);
    m_view->setModel(m_model);
    m_filterRow = new GridFilterRow(this);
    m_footer = new GridFooter(m_view, this);
    m_footer->setFirstSection(1);
    // The footer works in header sections, the model in data columns: section 3 shows the total of
    // column 2, and the selection column stays blank.
    m_footer->setTextOf([this](int section) { return section > 0 ? m_model->footerText(section - 1) : QString(); });
    m_footer->setMenuOf([this](int section, QWidget *parent) -> QMenu * {
        return section > 0 ? buildFooterMenu(section - 1, false, parent) : nullptr;
    });
    m_groupBox = new GridGroupBox(this);
    m_nav = new QToolBar(this);
    m_nav->setIconSize(QSize(16, 16));
    for (int index : {nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbEdit, nbRefresh}) {
        const NavButtonLook look = navButtonLook(index);
        QAction *a = m_nav->addAction(look.text);
        a->setToolTip(look.hint);
        connect(a, &QAction::triggered, this, [this, index] { handleNav(index); });
        m_navActions.insert(index, a);
    }
    m_nav->addSeparator();
    m_navLabel = new QLabel(this);
    m_nav->addWidget(m_navLabel);
    // Custom buttons are appended to the bar later, so they appear after the position label and
    // this separator.
    m_nav->addSeparator();

    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    lay->addWidget(m_groupBox);
    lay->addWidget(m_filterRow);
    lay->addWidget(m_view, 1);
    lay->addWidget(m_footer);
    lay->addWidget(m_nav);
    // The grouping box and the footer start hidden; the filter row does not.
    m_groupBox->hide();
    m_footer->hide();

    QHeaderView *h = m_view->horizontalHeader();
    // The header is a scroll area, so its mouse events arrive at the viewport. eventFilter
    // compares against that same object.
    h->viewport()->installEventFilter(this);
    h->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(h, &QHeaderView::customContextMenuRequested, this, [this, h](const QPoint &pos) {
        const int s = h->logicalIndexAt(pos);
        // The selection column (0) and the empty part of the header (-1) both become -1, which
        // gives a menu without the column entries. The menu has the grid as parent, so without the
        // unique_ptr each right click would leave one behind until the grid is destroyed.
        std::unique_ptr<QMenu> m(buildHeaderMenu(s > 0 ? s - 1 : -1, this));
        m->exec(h->viewport()->mapToGlobal(pos));
    });
    connect(h, &QHeaderView::sectionClicked, this, [this](int s) {
        if (s == 0) {
            // With 10 filtered rows and 4 selected, the click selects the rest; with 10 selected
            // it clears them. The first test keeps an empty list, where 0 equals 0, from counting
            // as fully selected.
            const bool all = m_model->filteredRowCount() > 0 && m_model->selectedCount() == m_model->filteredRowCount();
            m_model->selectAll(!all);
        }
    });
    // The view's own sorting would call the model's sort with a section number. The handler below
    // passes on the data column instead.
    m_view->setSortingEnabled(false);
    connect(h, &QHeaderView::sortIndicatorChanged, this, [this](int s, Qt::SortOrder o) {
        // Ignores the selection column, and also the -1 that setColumns sends to remove the arrow.
        if (s > 0)
            m_model->setSortColumn(s - 1, o);
    });
    // The filter fields are ordinary child widgets that know nothing of the header. Each way a
    // section can move or change size has to lead to relayoutBars, or they drift from their
    // columns.
    connect(h, &QHeaderView::sectionResized, this, [this] { relayoutBars(); });
    connect(h, &QHeaderView::sectionMoved, this, [this] { relayoutBars(); });
    connect(h, &QHeaderView::geometriesChanged, this, [this] { relayoutBars(); });
    connect(m_view->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { relayoutBars(); });
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_view, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        const QModelIndex idx = m_view->indexAt(pos);
        if (!idx.isValid())
            return;
        QMenu menu;
        // A group footer cell offers its totals menu in place of the window's own entries.
        if (m_model->rowKind(idx.row()) == GridModel::GroupFooterRow && idx.column() > 0) {
            std::unique_ptr<QMenu> m(buildFooterMenu(idx.column() - 1, true, this));
            m->exec(m_view->viewport()->mapToGlobal(pos));
            return;
        }
        // The extender gets column -1 for the selection column. If it adds nothing, no menu opens.
        if (m_cellExtender)
            m_cellExtender(&menu, idx.row(), idx.column() - 1);
        if (!menu.isEmpty())
            menu.exec(m_view->viewport()->mapToGlobal(pos));
    });
    connect(m_view, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &idx) {
        if (idx.isValid() && idx.column() > 0 && m_model->rowKind(idx.row()) == GridModel::DataRow) {
            Q_EMIT rowDoubleClicked(m_model->dataRowAt(idx.row()));
        }
    });
    connect(m_model, &GridModel::rebuilt, this, &TGrid::onRebuilt);
    connect(&GridTextsNotifier::instance(), &GridTextsNotifier::changed, this, [this] {
        // The prompt is a label and has to be made again with the new text. The no-data text is
        // painted by the view, so a repaint is enough.
        m_groupBox->refresh();
        m_view->viewport()->update();
    });
    connect(m_model, &QAbstractItemModel::rowsInserted, this, [this] { updateNavigator(); });
    connect(m_model, &GridModel::totalsChanged, m_footer, qOverload<>(&QWidget::update));
    // setModel gives the view a new selection model, so this must come after it. Setting another
    // model later would cut this connection.
    connect(m_view->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
        updateNavigator();
        Q_EMIT focusedRowChanged(focusedDataRow());
    });
    updateNavigator();
}

TGrid::~TGrid() = default;

void TGrid::onRebuilt()
{
    // The view stores spans by row number. After a rebuild the old ones could lie across data
    // rows, so they are cleared and set again for the present group rows.
    m_view->clearSpans();
    const int cols = m_model->columnCount();
    // A caption covers the columns after the selection column: with 5 columns the span starts at 1
    // and is 4 wide. With 2 columns it would be a single cell, which needs no span.
    for (int v = 0; v < m_model->rowCount(); ++v)
        if (m_model->rowKind(v) == GridModel::GroupRow && cols > 2)
            m_view->setSpan(v, 1, 1, cols - 1);
    m_groupBox->refresh();
    m_filterRow->refreshAll();
    m_footer->update();
    updateNavigator();
}

void TGrid::setColumns(const std::vector<ColumnDef> &defs)
{
    // The model comes first: the header takes its sections from it, and the filter row asks it for
    // the number of columns.
    m_model->setColumns(defs);
    QHeaderView *h = m_view->horizontalHeader();
    // Stretched sections ignore resizeSection, so the mode is reset before the widths are given.
    // setAutoWidth puts the wanted mode back further down.
    h->setSectionResizeMode(QHeaderView::Interactive);
    h->resizeSection(0, 26);
    for (int c = 0; c < int(defs.size()); ++c) {
        // A section hidden under the previous columns would otherwise stay hidden for whichever
        // column now has its number.
        h->showSection(c + 1);
        h->resizeSection(c + 1, 100);
    }
    h->setSortIndicator(-1, Qt::AscendingOrder);
    m_filterRow->rebuild();
    setAutoWidth(m_autoWidth);
    relayoutBars();
}

void TGrid::setColumnVisible(int col, bool visible)
{
    // Hides the header section and nothing else: a filter, sort or total on the column stays in
    // the model.
    m_view->horizontalHeader()->setSectionHidden(col + 1, !visible);
    relayoutBars();
}

bool TGrid::isColumnVisible(int col) const
{
    // Without the range check, -1 from a failed lookup would ask about section 0, the selection
    // column.
    return col >= 0 && col < m_model->dataColumnCount() && !m_view->horizontalHeader()->isSectionHidden(col + 1);
}

QList<int> TGrid::visibleColumns() const
{
    QList<int> out;
    QHeaderView *h = m_view->horizontalHeader();
    // Goes by screen position, so the result follows columns the user has dragged: with column 2
    // moved in front of 0 and 1 it is 2, 0, 1. The export writes its columns in this order.
    for (int v = 0; v < h->count(); ++v) {
        const int s = h->logicalIndex(v);
        if (s > 0 && !h->isSectionHidden(s))
            out << s - 1;
    }
    return out;
}

void TGrid::setColumnWidth(int col, int width)
{
    m_view->horizontalHeader()->resizeSection(col + 1, width);
}

int TGrid::columnWidth(int col) const
{
    return m_view->horizontalHeader()->sectionSize(col + 1);
}

void TGrid::setAutoWidth(bool on)
{
    m_autoWidth = on;
    QHeaderView *h = m_view->horizontalHeader();
    h->setStretchLastSection(false);
    for (int s = 1; s < h->count(); ++s)
        h->setSectionResizeMode(s, on ? QHeaderView::Stretch : QHeaderView::Interactive);
    // The selection column keeps its width in both modes, so the loop above starts at section 1.
    h->setSectionResizeMode(0, QHeaderView::Fixed);
}

void TGrid::bestFitColumns()
{
    // setAutoWidth overwrites the member, so the earlier mode is noted before the header is
    // released from stretching for the fit.
    const bool was = m_autoWidth;
    setAutoWidth(false);
    // Fit on the rows in view and the header only: a million-row list must not be measured row by row.
    m_view->resizeColumnsToContents();
    // The fit covers the selection column as well, so its fixed width is set again.
    m_view->horizontalHeader()->resizeSection(0, 26);
    if (was)
        setAutoWidth(true);
}

void TGrid::relayoutBars()
{
    m_filterRow->place();
    m_footer->update();
}

void TGrid::setFilterRowVisible(bool on) { m_filterRow->setVisible(on); relayoutBars(); }
// isHidden gives the bar's own setting even while the window is not shown. saveLayoutText relies
// on this, here and for the other bars, to store the right state.
bool TGrid::filterRowVisible() const { return !m_filterRow->isHidden(); }
void TGrid::setFooterVisible(bool on) { m_footer->setVisible(on); }
bool TGrid::footerVisible() const { return !m_footer->isHidden(); }
void TGrid::setGroupBoxVisible(bool on) { m_groupBox->setVisible(on); }
bool TGrid::groupBoxVisible() const { return !m_groupBox->isHidden(); }
QString TGrid::groupBoxPrompt() const { return m_groupBox->m_prompt ? m_groupBox->m_prompt->text() : QString(); }

void TGrid::setFilterText(int col, const QString &text)
{
    // Changes one part of the filter and writes the whole back, so the operator and the chosen
    // values survive a new text. setFilterOperator does the same for the operator.
    ColumnFilter f = m_model->filter(col);
    f.text = text;
    m_model->setFilter(col, f);
}

void TGrid::setFilterOperator(int col, FilterOp op)
{
    ColumnFilter f = m_model->filter(col);
    f.op = op;
    m_model->setFilter(col, f);
}

void TGrid::setDefaultFilterOperator(FilterOp op)
{
    // Columns that already have criteria keep them; the others get an entry with op and no text.
    // Names are compared without regard to case. The complete set goes to the model in one call at
    // the end rather than column by column.
    FilterCriteria keep = m_model->filterCriteria();
    for (int c = 0; c < m_model->dataColumnCount(); ++c) {
        bool found = false;
        for (auto &p : keep)
            found = found || p.first.compare(m_model->data().def(c).name, Qt::CaseInsensitive) == 0;
        if (!found) {
            ColumnFilter f;
            f.op = op;
            keep.append({m_model->data().def(c).name, f});
        }
    }
    m_model->setFilterCriteria(keep);
}

QStringList TGrid::distinctValues(int col, int limit) const
{
    QSet<QString> seen;
    QStringList out;
    const GridData &d = m_model->data();
    // The limit counts distinct values, not rows, and sorting comes afterwards. Rows C, A, C, B
    // with a limit of 2 stop after A and give A, C.
    for (qint64 r = 0; r < d.rowCount() && out.size() < limit; ++r) {
        // A row skipped here adds no value and does not count towards the limit.
        if (m_valuesFromFilteredRows && !m_model->passesOtherFilters(r, col))
            continue;
        const QString v = d.display(r, col);
        if (!seen.contains(v)) {
            seen.insert(v);
            out << v;
        }
    }
    out.sort(Qt::CaseInsensitive);
    return out;
}

void TGrid::showFilterPopup(int col)
{
    QDialog dlg(this);
    dlg.setWindowTitle(m_model->columnCaption(col));
    auto *lay = new QVBoxLayout(&dlg);
    auto *list = new QListWidget(&dlg);
    const QStringList chosen = m_model->filter(col).values;
    for (const QString &v : distinctValues(col)) {
        // An empty value needs a label to be seen in the list. The real value travels in UserRole,
        // so the filter receives the empty text and not "(vide)".
        auto *it = new QListWidgetItem(v.isEmpty() ? QStringLiteral("(vide)") : v, list);
        it->setData(Qt::UserRole, v);
        it->setCheckState(chosen.contains(v) ? Qt::Checked : Qt::Unchecked);
    }
    lay->addWidget(list);
    auto *bb = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Reset, &dlg);
    connect(bb, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    connect(bb, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    // Reset clears the ticks but leaves the dialog open. The filter changes only if OK follows,
    // which then stores an empty list.
    connect(bb->button(QDialogButtonBox::Reset), &QPushButton::clicked, list, [list] {
        for (int i = 0; i < list->count(); ++i)
            list->item(i)->setCheckState(Qt::Unchecked);
    });
    lay->addWidget(bb);
    if (dlg.exec() != QDialog::Accepted)
        return;
    // Only the value list is replaced; the column's text and operator stay as they are.
    ColumnFilter f = m_model->filter(col);
    f.values.clear();
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->checkState() == Qt::Checked)
            f.values << list->item(i)->data(Qt::UserRole).toString();
    m_model->setFilter(col, f);
}

// --- focus and navigator -------------------------------------------------------------------------------

int TGrid::focusedVisibleRow() const
{
    const QModelIndex i = m_view->currentIndex();
    return i.isValid() ? i.row() : -1;
}

qint64 TGrid::focusedDataRow() const
{
    return m_model->dataRowAt(focusedVisibleRow());
}

void TGrid::focusVisibleRow(int v)
{
    // Lets callers pass a computed row without checking it: on an empty list the navigator's last
    // button asks for row -1, and nothing happens.
    if (v < 0 || v >= m_model->rowCount())
        return;
    int col = m_view->currentIndex().isValid() ? m_view->currentIndex().column() : -1;
    // Keeps the current column where there is one. With none, or with the selection column
    // current, it takes the first column on screen: if the order is 2, 0, the model column is 3.
    // With every data column hidden it falls back to 0.
    if (col < 1) {
        const QList<int> vis = visibleColumns();
        col = vis.isEmpty() ? 0 : vis.first() + 1;
    }
    const QModelIndex idx = m_model->index(v, col);
    m_view->setCurrentIndex(idx);
    m_view->scrollTo(idx);
}

bool TGrid::focusDataRow(qint64 dataRow)
{
    // When the model has no visible row for this record, the focus stays where it was and the
    // caller is told with false.
    const int v = m_model->visibleRowOfDataRow(dataRow);
    if (v < 0)
        return false;
    focusVisibleRow(v);
    return true;
}

void TGrid::focusFirstRow()
{
    if (m_model->rowCount() > 0)
        focusVisibleRow(0);
}

QString TGrid::navigatorText() const
{
    // the position among the filtered rows, the count of filtered rows
    qint64 index = 0;
    const int v = focusedVisibleRow();
    if (v >= 0) {
        const qint64 r = m_model->dataRowAt(v);
        if (r >= 0) {
            // Without groups the visible rows are the data rows, so row 0 is position 1.
            if (m_model->groupColumns().isEmpty())
                index = v + 1;
            else {
                // Group rows shift the visible numbers, so the position is searched for in the
                // ordered data rows. With a group caption in row 0 and the first record in row 1,
                // the result is 1, not 2. With a group row focused it stays 0.
                const auto &order = m_model->orderedRows();
                index = qint64(std::find(order.begin(), order.end(), r) - order.begin()) + 1;
            }
        }
    }
    return navigatorInfoText(index, m_model->filteredRowCount());
}

void TGrid::updateNavigator()
{
    m_navLabel->setText(navigatorText());
}

int TGrid::addNavButton(const QString &hint, const QIcon &icon)
{
    // A hint that is already in use returns the existing button's index, so a window may ask
    // repeatedly.
    for (int i = 0; i < m_customButtons.size(); ++i)
        if (m_customButtons[i]->toolTip() == hint)
            return nbCustom + i;
    // Without an icon the button shows the first letter of its hint.
    QAction *a = m_nav->addAction(icon, icon.isNull() ? hint.left(1) : QString());
    a->setToolTip(hint);
    // The index comes from the position in m_customButtons: with three present, the next is
    // nbCustom + 3. A button that is no longer wanted should be hidden, since taking it out of the
    // list would shift the later ones.
    const int index = nbCustom + int(m_customButtons.size());
    connect(a, &QAction::triggered, this, [this, index] { handleNav(index); });
    m_customButtons << a;
    m_navActions.insert(index, a);
    return index;
}

void TGrid::setNavButtonVisible(int index, bool visible)
{
    if (QAction *a = m_navActions.value(index))
        a->setVisible(visible);
}

void TGrid::clickNavButton(int index)
{
    // Goes straight to the handler, so it also works for a button that has been hidden.
    handleNav(index);
}

void TGrid::handleNav(int index)
{
    bool done = false;
    // done is passed by reference and read right after the emit, so a listener has to run during
    // the emit to claim the click.
    Q_EMIT navButtonClicked(index, done);
    if (done)
        return;
    // With nothing focused v is -1, and both prior and next lead to row 0. On the last of 5 rows
    // next asks for row 4 again. Insert, delete, edit, refresh and custom buttons have no action
    // here and depend on a listener.
    const int v = focusedVisibleRow();
    switch (index) {
    case nbFirst: focusFirstRow(); break;
    case nbPrior: focusVisibleRow(qMax(0, v - 1)); break;
    case nbNext: focusVisibleRow(qMin(m_model->rowCount() - 1, v + 1)); break;
    case nbLast: focusVisibleRow(m_model->rowCount() - 1); break;
    default: break;
    }
}

// --- menus --------------------------------------------------------------------------------------------

QMenu *TGrid::buildHeaderMenu(int col, QWidget *parent)
{
    // The caller owns the menu and has to delete it. A col of -1 leaves out the entries that need
    // a column.
    auto *menu = new QMenu(parent);
    if (col >= 0) {
        QMenu *sub = menu->addMenu(QStringLiteral("Cette colonne..."));
        sub->addSection(m_model->columnCaption(col));
        connect(sub->addAction(QStringLiteral("Retirer cette colonne")), &QAction::triggered, this,
                [this, col] { setColumnVisible(col, false); });
        // The grouping box is shown as well, so the user sees the chip that undoes the grouping.
        connect(sub->addAction(QStringLiteral("Grouper par cette colonne")), &QAction::triggered, this,
                [this, col] { m_model->addGroupColumn(col); setGroupBoxVisible(true); });
        connect(sub->addAction(QStringLiteral("Filtrer sur des valeurs...")), &QAction::triggered, this,
                [this, col] { showFilterPopup(col); });
    }
    connect(menu->addAction(QStringLiteral("Colonnes...")), &QAction::triggered, this, &TGrid::openColumnChooser);
    // Adds a ticked entry for a bar. The state is set before the signal is connected, so building
    // the menu does not run fn.
    auto check = [&](const QString &text, bool state, std::function<void(bool)> fn) {
        QAction *a = menu->addAction(text);
        a->setCheckable(true);
        a->setChecked(state);
        connect(a, &QAction::toggled, this, fn);
    };
    check(QStringLiteral("Voir la barre de totaux"), footerVisible(), [this](bool on) { setFooterVisible(on); });
    check(QStringLiteral("Voir la barre des sous-totaux"), m_model->groupFootersVisible(), [this](bool on) { setGroupFootersVisible(on); });
    check(QStringLiteral("Voir la zone de regroupement"), groupBoxVisible(), [this](bool on) { setGroupBoxVisible(on); });
    check(QStringLiteral("Voir la zone de filtrage"), filterRowVisible(), [this](bool on) { setFilterRowVisible(on); });
    if (m_headerExtender) {
        menu->addSeparator();
        m_headerExtender(menu, col);
    }
    return menu;
}

void TGrid::applyFooterChoice(int col, TotalKind kind)
{
    // Clears the total first. None ends there, and the other kinds are set on a column that has no
    // total.
    m_model->setFooterTotal(col, TotalKind::None);
    if (kind != TotalKind::None)
        m_model->setFooterTotal(col, kind);
}

void TGrid::applyGroupFooterChoice(int col, TotalKind kind)
{
    // The choices clear differently before they add: Count passes its own column to
    // removeGroupTotals, while Sum and None pass -1, which is no column number.
    switch (kind) {
    case TotalKind::Count:
        m_model->removeGroupTotals(col);
        m_model->addGroupTotal(col, TotalKind::Count);
        break;
    case TotalKind::Sum:
        m_model->removeGroupTotals(-1);
        m_model->addGroupTotal(col, TotalKind::Sum);
        break;
    case TotalKind::None:
        m_model->removeGroupTotals(-1);
        break;
    }
}

QMenu *TGrid::buildFooterMenu(int col, bool groupFooter, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    TotalKind current = TotalKind::None;
    if (groupFooter) {
        const auto totals = m_model->groupTotals();
        if (!totals.isEmpty())
            current = totals.first().second;
    } else {
        current = m_model->footerTotal(col);
    }
    const QPair<QString, TotalKind> items[] = {{QStringLiteral("Compter"), TotalKind::Count},
                                               {QStringLiteral("Additionner"), TotalKind::Sum},
                                               {QStringLiteral("Retirer le total"), TotalKind::None}};
    for (const auto &[text, kind] : items) {
        QAction *a = menu->addAction(text);
        // The removing entry is a plain command and never carries a tick; the others are ticked
        // when they match the current total.
        a->setCheckable(kind != TotalKind::None);
        a->setChecked(kind != TotalKind::None && current == kind);
        // A text or date column can be counted but not added up.
        if (kind == TotalKind::Sum)
            a->setEnabled(isNumeric(m_model->data().def(col).kind));
        // The name from the structured binding is copied into a variable, because capturing such a
        // binding in a lambda is not allowed before C++20.
        const TotalKind k = kind;
        connect(a, &QAction::triggered, this, [this, col, k, groupFooter] {
            if (groupFooter)
                applyGroupFooterChoice(col, k);
            else
                applyFooterChoice(col, k);
        });
    }
    return menu;
}

void TGrid::openColumnChooser()
{
    QDialog dlg(this);
    dlg.setWindowTitle(QStringLiteral("Colonnes"));
    auto *lay = new QVBoxLayout(&dlg);
    auto *list = new QListWidget(&dlg);
    for (int c = 0; c < m_model->dataColumnCount(); ++c) {
        auto *it = new QListWidgetItem(m_model->columnCaption(c), list);
        it->setData(Qt::UserRole, c);
        it->setCheckState(isColumnVisible(c) ? Qt::Checked : Qt::Unchecked);
    }
    // Connected after the list is filled, so setting the initial ticks does not touch the columns.
    // From then on each tick takes effect at once, and the dialog needs nothing but a Close
    // button.
    connect(list, &QListWidget::itemChanged, this, [this](QListWidgetItem *it) {
        setColumnVisible(it->data(Qt::UserRole).toInt(), it->checkState() == Qt::Checked);
    });
    lay->addWidget(list);
    auto *bb = new QDialogButtonBox(QDialogButtonBox::Close, &dlg);
    connect(bb, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    lay->addWidget(bb);
    dlg.exec();
}

// --- header drag to the grouping box -------------------------------------------------------------------

bool TGrid::eventFilter(QObject *obj, QEvent *e)
{
    // Shared by the grids of the program, which works because one mouse press is followed at a
    // time. pressSection is -1 while none is.
    static QPoint pressPos;
    static int pressSection = -1;
    QHeaderView *h = m_view->horizontalHeader();
    if (obj == h->viewport()) {
        if (e->type() == QEvent::MouseButtonPress) {
            auto *me = static_cast<QMouseEvent *>(e);
            pressPos = me->position().toPoint();
            // Section 0 and the -1 given outside the sections both fail the > 0 test below, so the
            // selection column cannot be dragged out.
            pressSection = h->logicalIndexAt(pressPos);
        } else if (e->type() == QEvent::MouseMove && pressSection > 0 && groupBoxVisible()) {
            auto *me = static_cast<QMouseEvent *>(e);
            // leaving the header upwards or downwards drags the column out; sideways moves it
            if (qAbs(me->position().toPoint().y() - pressPos.y()) > h->height()) {
                // Pressed at y 10 in a header 24 high, the drag begins at y 35, where the distance
                // of 25 exceeds the height; at y 34 it does not.
                const int col = pressSection - 1;
                // Cleared before the events below are sent, so that further moves cannot start a
                // second drag.
                pressSection = -1;
                // The header saw the press and may be moving the section already, and the drag
                // will swallow the real release. This made-up one ends the header's own handling
                // first.
                QMouseEvent release(QEvent::MouseButtonRelease, pressPos, me->globalPosition(), Qt::LeftButton,
                                    Qt::NoButton, Qt::NoModifier);
                QApplication::sendEvent(h->viewport(), &release);
                auto *drag = new QDrag(this);
                auto *mime = new QMimeData;
                mime->setData(QString::fromLatin1(kColumnMime), QByteArray::number(col));
                drag->setMimeData(mime);
                // The drag picture has the size of the column's header and shows its caption.
                QPixmap pm(h->sectionSize(col + 1), h->height());
                pm.fill(palette().button().color());
                QPainter p(&pm);
                p.drawText(pm.rect(), Qt::AlignCenter, m_model->columnCaption(col));
                p.end();
                drag->setPixmap(pm);
                drag->exec(Qt::MoveAction);
                // The move has been used for the drag, so the header must not get it as well.
                return true;
            }
        } else if (e->type() == QEvent::MouseButtonRelease) {
            pressSection = -1;
        }
    }
    // The press, the release and shorter moves still reach the header, which keeps its own
    // sorting, moving and resizing.
    return QWidget::eventFilter(obj, e);
}

// --- layout -------------------------------------------------------------------------------------------

static QString totalName(TotalKind k)
{
    // These words are stored in saved layouts and read back by totalKind. Changing one would lose
    // the totals of layouts that are already saved.
    return k == TotalKind::Count ? QStringLiteral("count") : (k == TotalKind::Sum ? QStringLiteral("sum") : QString());
}

static TotalKind totalKind(const QString &s)
{
    // An unknown or missing word gives None, so a stored column without a footer entry has its
    // total cleared on restoring.
    return s == QLatin1String("count") ? TotalKind::Count : (s == QLatin1String("sum") ? TotalKind::Sum : TotalKind::None);
}

// Columns are written by name, not number, so a layout can still be applied after the column
// definitions are reordered. Filters and selection are not part of it.
QString TGrid::saveLayoutText() const
{
    QHeaderView *h = m_view->horizontalHeader();
    const GridData &d = m_model->data();
    QList<ColumnLayoutEntry> entries;
    // The position counts the selection column too, so with that column at the left the first data
    // column has position 1.
    for (int c = 0; c < d.columnCount(); ++c)
        entries << ColumnLayoutEntry{d.def(c).name, isColumnVisible(c), columnWidth(c), h->visualIndex(c + 1)};
    QJsonArray cols = columnLayoutToJson(entries);
    for (int c = 0; c < d.columnCount(); ++c) {
        if (m_model->footerTotal(c) == TotalKind::None)
            continue;
        // Relies on cols having one element per entry in the same order, so that index c is data
        // column c.
        QJsonObject o = cols[c].toObject();
        o.insert(QStringLiteral("footer"), totalName(m_model->footerTotal(c)));
        cols[c] = o;
    }
    QJsonArray groups, groupTotals;
    for (int g : m_model->groupColumns())
        groups.append(d.def(g).name);
    for (const auto &t : m_model->groupTotals())
        groupTotals.append(QJsonArray{d.def(t.first).name, totalName(t.second)});
    QJsonObject root{{QStringLiteral("columns"), cols},
                     {QStringLiteral("groups"), groups},
                     {QStringLiteral("groupTotals"), groupTotals},
                     {QStringLiteral("footerVisible"), footerVisible()},
                     {QStringLiteral("groupFooters"), m_model->groupFootersVisible()},
                     {QStringLiteral("groupBox"), groupBoxVisible()},
                     {QStringLiteral("autoWidth"), m_autoWidth}};
    // An unsorted grid writes no sort key, and restoring such a layout leaves the sort of the
    // moment alone.
    if (m_model->sortColumn() >= 0) {
        root.insert(QStringLiteral("sort"), d.def(m_model->sortColumn()).name);
        root.insert(QStringLiteral("descending"), m_model->sortOrder() == Qt::DescendingOrder);
    }
    return QString::fromUtf8(QJsonDocument(root).toJson(QJsonDocument::Compact));
}

void TGrid::restoreLayoutText(const QString &text)
{
    // Text that is empty or no valid JSON object gives an empty object, and the grid stays as it
    // is.
    const QJsonObject root = QJsonDocument::fromJson(text.toUtf8()).object();
    if (root.isEmpty())
        return;
    QHeaderView *h = m_view->horizontalHeader();
    // Columns the layout does not know keep their place after the known ones.
    QList<QPair<int, int>> positions; // (position, logical section)
    // Has to precede the columns: the stored widths are applied only when auto width is off, as
    // stretched sections would ignore them.
    setAutoWidth(root.value(QStringLiteral("autoWidth")).toBool(m_autoWidth));
    const QJsonArray stored = root.value(QStringLiteral("columns")).toArray();
    for (const ColumnLayoutEntry &e : columnLayoutFromJson(stored)) {
        const int c = columnOf(e.name);
        // A stored column that the grid no longer has is skipped, here and in the lists below.
        if (c < 0)
            continue;
        setColumnVisible(c, e.visible);
        if (!m_autoWidth && e.width >= 0)
            setColumnWidth(c, e.width);
        // Collected first and applied together after the loops, because moving one section changes
        // the positions of others.
        positions.append({e.position, c + 1});
    }
    // The totals need a pass of their own: saveLayoutText adds them to the JSON beside the fields
    // of ColumnLayoutEntry.
    for (const QJsonValue &v : stored) {
        const QJsonObject o = v.toObject();
        const int c = columnOf(o.value(QStringLiteral("name")).toString());
        if (c >= 0)
            m_model->setFooterTotal(c, totalKind(o.value(QStringLiteral("footer")).toString()));
    }
    applyColumnOrder(h, positions, 1); // after the selection column
    QList<int> groups;
    for (const QJsonValue &v : root.value(QStringLiteral("groups")).toArray()) {
        const int c = columnOf(v.toString());
        if (c >= 0)
            groups << c;
    }
    QList<QPair<int, TotalKind>> totals;
    for (const QJsonValue &v : root.value(QStringLiteral("groupTotals")).toArray()) {
        const QJsonArray a = v.toArray();
        const int c = columnOf(a.at(0).toString());
        if (c >= 0)
            totals.append({c, totalKind(a.at(1).toString())});
    }
    m_model->setGroupTotals(totals);
    if (root.contains(QStringLiteral("sort"))) {
        const int c = columnOf(root.value(QStringLiteral("sort")).toString());
        if (c >= 0) {
            const auto order = root.value(QStringLiteral("descending")).toBool() ? Qt::DescendingOrder : Qt::AscendingOrder;
            // Setting the indicator would call setSortColumn through the header's signal. With the
            // signal blocked, the model is told once, by the direct call below.
            h->blockSignals(true);
            h->setSortIndicator(c + 1, order);
            h->blockSignals(false);
            m_model->setSortColumn(c, order);
        }
    }
    m_model->setGroupColumns(groups);
    // A missing footerVisible or groupBox key keeps the present state, whereas a missing
    // groupFooters key turns the group footers off.
    setFooterVisible(root.value(QStringLiteral("footerVisible")).toBool(footerVisible()));
    m_model->setGroupFootersVisible(root.value(QStringLiteral("groupFooters")).toBool(false));
    setGroupBoxVisible(root.value(QStringLiteral("groupBox")).toBool(groupBoxVisible()));
    relayoutBars();
}

bool TGrid::saveLayout(const QString &registryKey) const
{
    return writeLayoutValue(registryKey, saveLayoutText());
}

void TGrid::restoreLayout(const QString &registryKey)
{
    // If the text read back is empty, restoreLayoutText changes nothing.
    restoreLayoutText(readLayoutValue(registryKey));
}

// --- own export -----------------------------------------------------------------------------------------

void TGrid::exportToXlsx(const QString &fileName) const
{
    workbook::WorkbookWriter book;
    workbook::WorksheetWriter &ws = book.addSheet();
    const workbook::FormatId bold = book.addFormat({QString(), true});
    const workbook::FormatId dateFmt = book.addFormat({QStringLiteral("dd/mm/yyyy")});
    const workbook::FormatId dtFmt = book.addFormat({QStringLiteral("dd/mm/yyyy hh:mm:ss")});
    // Hidden columns are left out, and the sheet columns follow the order on screen. The rows come
    // from orderedRows further down.
    const QList<int> cols = visibleColumns();
    const GridData &d = m_model->data();
    int row = 0;
    for (int i = 0; i < cols.size(); ++i)
        ws.text(row, i, m_model->columnCaption(cols[i]), bold);
    ++row;
    // Writes one record in the current row and moves row on. The lambdas share this counter by
    // reference, so captions, records and totals follow one another without gaps.
    auto writeData = [&](qint64 r) {
        for (int i = 0; i < cols.size(); ++i) {
            const GridColumn &c = d.column(cols[i]);
            // A null leaves the cell blank, so it cannot be mistaken for 0 or false.
            if (c.isNull(r))
                continue;
            switch (c.kind()) {
            case ColumnKind::Text: ws.text(row, i, c.textAt(r)); break;
            case ColumnKind::Integer: ws.number(row, i, double(c.intAt(r))); break;
            case ColumnKind::Float: ws.number(row, i, c.floatAt(r)); break;
            case ColumnKind::Boolean: ws.boolean(row, i, c.intAt(r) != 0); break;
            // Dates are held as Julian day numbers and date-times as milliseconds since 1970,
            // which QDateTime turns into local time.
            case ColumnKind::Date: ws.date(row, i, QDate::fromJulianDay(c.intAt(r)), dateFmt); break;
            case ColumnKind::DateTime: ws.dateTime(row, i, QDateTime::fromMSecsSinceEpoch(c.intAt(r)), dtFmt); break;
            }
        }
        ++row;
    };
    const auto &order = m_model->orderedRows();
    const QList<int> groups = m_model->groupColumns();
    if (groups.isEmpty()) {
        for (qint64 r : order)
            writeData(r);
    } else {
        // every group expanded: a caption row at each change of a group value, the group totals after it
        const auto groupTotals = m_model->groupTotals();
        // For each level, the index in order at which its open group began.
        std::vector<qint64> starts(size_t(groups.size()), 0);
        auto footer = [&](int level, qint64 first, qint64 last) {
            // Without group totals no footer row is written, not even a blank one.
            if (groupTotals.isEmpty())
                return;
            for (int i = 0; i < cols.size(); ++i) {
                QStringList parts;
                double value = 0;
                for (const auto &t : groupTotals) {
                    if (t.first != cols[i])
                        continue;
                    // last is excluded, because it is the row that starts the next group. Count
                    // skips nulls: 4 rows with one null give 3.
                    for (qint64 k = first; k < last; ++k)
                        value += t.second == TotalKind::Count ? (d.column(t.first).isNull(order[size_t(k)]) ? 0 : 1)
                                                              : d.column(t.first).numberAt(order[size_t(k)]);
                    ws.number(row, i, value, bold);
                }
            }
            ++row;
            Q_UNUSED(level);
        };
        const qint64 n = qint64(order.size());
        // Runs one step past the last row to close the groups still open. Grouped on two columns,
        // rows (x,1), (x,2), (y,2) close level 1 at k = 1, levels 1 and 0 at k = 2, and both again
        // at k = 3. An empty list has n = 0 and leaves at once.
        for (qint64 k = 0; k <= n; ++k) {
            // the first level whose value changes at k closes its groups and the deeper ones
            int changed = int(groups.size());
            if (k == n)
                changed = 0;
            else if (k > 0)
                for (int l = 0; l < groups.size(); ++l)
                    if (d.display(order[size_t(k)], groups[l]) != d.display(order[size_t(k - 1)], groups[l])) {
                        changed = l;
                        break;
                    }
            // The deepest level closes first, which puts the inner totals above those of the group
            // around them.
            if (k > 0)
                for (int l = int(groups.size()) - 1; l >= changed; --l)
                    footer(l, starts[size_t(l)], k);
            // Must leave before the code below reads order[n], which does not exist.
            if (k == n)
                break;
            // In the first row nothing has changed, so changed equals the number of levels and
            // would open no group. Starting at 0 there writes a caption for each level.
            const int open = k == 0 ? 0 : changed;
            for (int l = open; l < groups.size(); ++l) {
                starts[size_t(l)] = k;
                // The caption is indented by two spaces per level: none at level 0, two at level
                // 1.
                const QString caption = QString(l * 2, u' ') + m_model->columnCaption(groups[l]) + QStringLiteral(" : ") +
                                        d.display(order[size_t(k)], groups[l]);
                ws.text(row++, 0, caption, bold);
            }
            writeData(order[size_t(k)]);
        }
    }
    // footer totals under their columns
    bool anyFooter = false;
    // The totals share the row after the last record. A total on a hidden column is not exported.
    for (int i = 0; i < cols.size(); ++i)
        if (m_model->footerTotal(cols[i]) != TotalKind::None) {
            ws.number(row, i, m_model->footerValue(cols[i]), bold);
            anyFooter = true;
        }
    Q_UNUSED(anyFooter);
    book.save(fileName);
}

} // namespace grid
