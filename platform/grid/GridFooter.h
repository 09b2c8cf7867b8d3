#pragma once
// The footer bar under a grid's table view: one cell per shown column, kept under the header's
// sections as they are resized, moved and scrolled, each showing its total. The list grid and the
// editable grids both show theirs through it; what a cell says comes from the owner.

#include <QWidget>

#include <functional>

class QMenu;
class QTableView;

namespace grid {

class GridFooter : public QWidget
{
    Q_OBJECT
public:
    GridFooter(QTableView *view, QWidget *parent);

    // The text under a header section (logical index).
    void setTextOf(std::function<QString(int section)> textOf) { m_textOf = std::move(textOf); update(); }
    // Sections before it (the list grid's selection column) have no cell.
    void setFirstSection(int section) { m_firstSection = section; update(); }
    // The context menu of a section's cell; nullptr: none.
    void setMenuOf(std::function<QMenu *(int section, QWidget *parent)> menuOf) { m_menuOf = std::move(menuOf); }

    QString text(int section) const { return m_textOf ? m_textOf(section) : QString(); }
    int sectionAt(int x) const; // -1 outside every section

protected:
    void paintEvent(QPaintEvent *) override;
    void contextMenuEvent(QContextMenuEvent *e) override;

private:
    int viewportOffset() const;
    QTableView *m_view;
    int m_firstSection = 0;
    std::function<QString(int)> m_textOf;
    std::function<QMenu *(int, QWidget *)> m_menuOf;
};

} // namespace grid
