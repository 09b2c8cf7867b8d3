/*
 * Draws a row of boxed texts under a table view, reading the header's geometry afresh at each
 * paint, so no cell positions are stored that could go stale. Header and scroll bar signals only
 * ask for a repaint, and texts and menus come from the owner's callbacks.
 */
#include "platform/grid/GridFooter.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTableView>

#include <memory>

namespace grid {

GridFooter::GridFooter(QTableView *view, QWidget *parent) : QWidget(parent), m_view(view)
{
    setFixedHeight(fontMetrics().height() + 8);
    QHeaderView *h = view->horizontalHeader();
    auto repaint = [this] { update(); };
    connect(h, &QHeaderView::sectionResized, this, repaint);
    connect(h, &QHeaderView::sectionMoved, this, repaint);
    connect(h, &QHeaderView::geometriesChanged, this, repaint);
    connect(view->horizontalScrollBar(), &QScrollBar::valueChanged, this, repaint);
}

// Goes through global coordinates, so the two widgets need not share a parent. A viewport at 130
// and a footer at 100 give 30: footer x 50 is viewport x 20.
int GridFooter::viewportOffset() const
{
    return m_view->viewport()->mapToGlobal(QPoint(0, 0)).x() - mapToGlobal(QPoint(0, 0)).x();
}

int GridFooter::sectionAt(int x) const
{
    return m_view->horizontalHeader()->logicalIndexAt(x - viewportOffset());
}

void GridFooter::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    QHeaderView *h = m_view->horizontalHeader();
    const int x0 = viewportOffset();
    for (int s = m_firstSection; s < h->count(); ++s) {
        if (h->isSectionHidden(s))
            continue;
        const QString t = text(s);
        const QRect r(x0 + h->sectionViewportPosition(s) + 2, 1, h->sectionSize(s) - 5, height() - 2);
        p.setPen(palette().mid().color());
        p.drawRect(r.adjusted(-1, 0, 0, -1));
        p.setPen(palette().text().color());
        p.drawText(r, Qt::AlignRight | Qt::AlignVCenter, t);
    }
}

void GridFooter::contextMenuEvent(QContextMenuEvent *e)
{
    const int s = sectionAt(e->pos().x());
    // Outside the sections s is -1, which also falls below the first section.
    if (s < m_firstSection || !m_menuOf)
        return;
    std::unique_ptr<QMenu> m(m_menuOf(s, this));
    if (m)
        m->exec(e->globalPos());
}

} // namespace grid
