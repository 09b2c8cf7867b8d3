#include "platform/ui/Ribbon.h"

#include <QAction>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QActionEvent>
#include <QMenu>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace ui {

namespace {

constexpr int SmallRows = 3;

// A tool button wide enough for its whole caption: under a style sheet a text-under-icon button
// measures its icon only and elides the caption.
class TRibbonButton : public QToolButton
{
public:
    using QToolButton::QToolButton;
    QSize sizeHint() const override { return widen(QToolButton::sizeHint()); }
    // The caption as the action gives it (the style elides a caption with a line break, so large
    // captions stay on one line).
    void refreshText()
    {
        if (defaultAction() && text() != defaultAction()->iconText())
            setText(defaultAction()->iconText());
    }

protected:
    void actionEvent(QActionEvent *event) override
    {
        QToolButton::actionEvent(event);
        refreshText();
    }

    // Never narrower than the caption: an elided caption cannot be read.
    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    QSize widen(QSize s) const
    {
        QString t = text();
        t.remove(QRegularExpression(QStringLiteral("&(?!&)")));
        int w = 0;
        for (const QString &line : t.split(QLatin1Char('\n')))
            w = std::max(w, fontMetrics().horizontalAdvance(line) + 16);
        if (toolButtonStyle() == Qt::ToolButtonTextBesideIcon)
            w += iconSize().width() + 10;
        if (toolButtonStyle() == Qt::ToolButtonIconOnly)
            return s;
        if (menu() || (defaultAction() && defaultAction()->menu()))
            w += 14;
        s.setWidth(std::max(s.width(), w));
        return s;
    }
};

void applyButtonStyle(QToolButton *b, bool large)
{
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    if (large) {
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setIconSize(TRibbon::largeIconSize());
        b->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    } else {
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setIconSize(TRibbon::smallIconSize());
        b->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
}

} // namespace

void BindVisibility(QWidget *widget, QAction *action)
{
    widget->setVisible(action->isVisible());
    QObject::connect(action, &QAction::changed, widget, [widget, action] {
        if (widget->isVisibleTo(widget->parentWidget()) != action->isVisible())
            widget->setVisible(action->isVisible());
    });
}

// ---- group

TRibbonGroup::TRibbonGroup(const QString &title, QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("ribbonGroup"));
    setFrameShape(QFrame::NoFrame);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(3, 2, 3, 1);
    v->setSpacing(0);
    m_grid = new QGridLayout;
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setHorizontalSpacing(1);
    m_grid->setVerticalSpacing(0);
    v->addLayout(m_grid, 1);
    m_caption = new QLabel(title, this);
    m_caption->setObjectName(QStringLiteral("ribbonGroupCaption"));
    m_caption->setAlignment(Qt::AlignCenter);
    v->addWidget(m_caption);
}

QString TRibbonGroup::title() const
{
    return m_caption->text();
}

void TRibbonGroup::setTitle(const QString &title)
{
    m_caption->setText(title);
}

QToolButton *TRibbonGroup::newButton(bool large)
{
    auto *b = new TRibbonButton(this);
    applyButtonStyle(b, large);
    return b;
}

void TRibbonGroup::track(QWidget *w, Kind kind, const QList<QAction *> &actions)
{
    m_items.append(Item{w, kind, actions});
    for (QAction *a : actions)
        connect(a, &QAction::changed, this, &TRibbonGroup::relayout, Qt::UniqueConnection);
    relayout();
}

QToolButton *TRibbonGroup::addLargeButton(QAction *action)
{
    QToolButton *b = newButton(true);
    b->setDefaultAction(action);
    static_cast<TRibbonButton *>(b)->refreshText();
    track(b, Kind::Large, {action});
    return b;
}

QToolButton *TRibbonGroup::addSmallButton(QAction *action)
{
    QToolButton *b = newButton(false);
    b->setDefaultAction(action);
    track(b, Kind::Small, {action});
    return b;
}

QWidget *TRibbonGroup::addButtonRow(const QList<QAction *> &actions)
{
    auto *row = new QWidget(this);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);
    for (QAction *a : actions) {
        auto *b = new TRibbonButton(row);
        applyButtonStyle(b, false);
        b->setDefaultAction(a);
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        h->addWidget(b);
        BindVisibility(b, a);
    }
    h->addStretch(1);
    track(row, Kind::Small, actions);
    return row;
}

QToolButton *TRibbonGroup::addMenuButton(QMenu *menu, bool large)
{
    QToolButton *b = newButton(large);
    b->setDefaultAction(menu->menuAction());
    b->setPopupMode(QToolButton::InstantPopup);
    static_cast<TRibbonButton *>(b)->refreshText();
    track(b, large ? Kind::Large : Kind::Small, {menu->menuAction()});
    return b;
}

QToolButton *TRibbonGroup::addSplitButton(QAction *action, QMenu *menu, bool large)
{
    QToolButton *b = newButton(large);
    b->setDefaultAction(action);
    b->setMenu(menu);
    b->setPopupMode(QToolButton::MenuButtonPopup);
    static_cast<TRibbonButton *>(b)->refreshText();
    track(b, large ? Kind::Large : Kind::Small, {action});
    return b;
}

QToolButton *TRibbonGroup::addInfoItem(QAction *action)
{
    QToolButton *b = newButton(false);
    b->setObjectName(QStringLiteral("ribbonInfoItem"));
    b->setDefaultAction(action);
    track(b, Kind::Small, {action});
    return b;
}

void TRibbonGroup::addWidget(QWidget *widget, bool large)
{
    widget->setParent(this);
    track(widget, large ? Kind::Large : Kind::Small, {});
}

void TRibbonGroup::addSeparator()
{
    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    track(line, Kind::Separator, {});
}

bool TRibbonGroup::itemVisible(const Item &item) const
{
    if (item.actions.isEmpty())
        return true;
    for (QAction *a : item.actions)
        if (a->isVisible())
            return true;
    return false;
}

int TRibbonGroup::visibleItemCount() const
{
    int n = 0;
    for (const Item &it : m_items)
        n += it.widget && it.kind != Kind::Separator && itemVisible(it);
    return n;
}

void TRibbonGroup::relayout()
{
    for (const Item &it : m_items)
        if (it.widget)
            m_grid->removeWidget(it.widget);
    qDeleteAll(m_spacers);
    m_spacers.clear();

    int column = 0;
    int row = 0;       // next free row of the current small column
    bool lastWasSeparator = true; // no separator at the start, nor two in a row
    for (int i = 0; i < m_items.size(); ++i) {
        const Item &it = m_items.at(i);
        if (!it.widget)
            continue;
        bool show = itemVisible(it);
        if (it.kind == Kind::Separator) {
            // A separator only between visible items.
            bool after = false;
            for (int j = i + 1; j < m_items.size() && !after; ++j)
                after = m_items.at(j).widget && m_items.at(j).kind != Kind::Separator && itemVisible(m_items.at(j));
            show = !lastWasSeparator && after;
        }
        it.widget->setVisible(show);
        if (!show)
            continue;
        if (it.kind == Kind::Small) {
            if (row == SmallRows) {
                ++column;
                row = 0;
            }
            m_grid->addWidget(it.widget, row, column, Qt::AlignLeft | Qt::AlignVCenter);
            ++row;
        } else {
            if (row > 0)
                ++column;
            m_grid->addWidget(it.widget, 0, column, SmallRows, 1);
            ++column;
            row = 0;
        }
        lastWasSeparator = it.kind == Kind::Separator;
    }
    // Keep small buttons at the top of their column when a column is not full.
    for (int r = 0; r < SmallRows; ++r)
        m_grid->setRowStretch(r, 0);
    setVisible(visibleItemCount() > 0);
}

// ---- page

TRibbonPage::TRibbonPage(QWidget *parent) : QWidget(parent)
{
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(2, 2, 2, 2);
    m_layout->setSpacing(0);
    m_layout->addStretch(1);
}

TRibbonGroup *TRibbonPage::addGroup(const QString &title)
{
    auto *g = new TRibbonGroup(title, this);
    m_layout->insertWidget(m_layout->count() - 1, g);
    m_groups.append(g);
    return g;
}

// ---- ribbon

QSize TRibbon::largeIconSize()
{
    return QSize(32, 32);
}

QSize TRibbon::smallIconSize()
{
    return QSize(16, 16);
}

TRibbon::TRibbon(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ribbon"));
    setAttribute(Qt::WA_StyledBackground);
    QFont f = font();
    f.setPointSizeF(8); // the ribbon's own compact size, whatever the desktop's
    setFont(f);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    auto *top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 4, 0);
    top->setSpacing(4);
    m_appButton = new QToolButton(this);
    m_appButton->setObjectName(QStringLiteral("ribbonAppButton"));
    m_appButton->setPopupMode(QToolButton::InstantPopup);
    m_appButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_appButton->setFocusPolicy(Qt::NoFocus);
    m_appMenu = new QMenu(this);
    m_appButton->setMenu(m_appMenu);
    top->addWidget(m_appButton);

    m_tabs = new QTabBar(this);
    m_tabs->setObjectName(QStringLiteral("ribbonTabs"));
    m_tabs->setDrawBase(false);
    m_tabs->setExpanding(false);
    m_tabs->setFocusPolicy(Qt::NoFocus);
    top->addWidget(m_tabs);
    top->addStretch(1);
    m_quickLayout = new QHBoxLayout;
    m_quickLayout->setSpacing(0);
    top->addLayout(m_quickLayout);
    v->addLayout(top);

    m_stack = new QStackedWidget(this);
    m_stack->setObjectName(QStringLiteral("ribbonPages"));
    m_stack->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    v->addWidget(m_stack);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    connect(m_tabs, &QTabBar::currentChanged, this, [this](int index) {
        if (index >= 0 && index < m_stack->count())
            m_stack->setCurrentIndex(index);
        Q_EMIT currentChanged(index);
    });

    // Colours come from the palette, so that a palette change repaints the ribbon in its colours.
    setStyleSheet(QStringLiteral(
        "#ribbonPages { background: palette(base); border-top: 1px solid palette(mid);"
        "  border-bottom: 1px solid palette(mid); }"
        "#ribbonGroup { border-right: 1px solid palette(midlight); }"
        "#ribbonGroupCaption { color: palette(placeholder-text); padding-top: 1px; }"
        "#ribbonAppButton { background: palette(highlight); color: palette(highlighted-text);"
        "  border: none; padding: 3px 12px; font-weight: bold; }"
        "#ribbonAppButton::menu-indicator { image: none; width: 0; }"));
}

TRibbonPage *TRibbon::addPage(const QString &title)
{
    auto *p = new TRibbonPage(m_stack);
    m_stack->addWidget(p);
    m_tabs->addTab(title);
    return p;
}

int TRibbon::pageCount() const
{
    return m_stack->count();
}

TRibbonPage *TRibbon::page(int index) const
{
    return qobject_cast<TRibbonPage *>(m_stack->widget(index));
}

int TRibbon::indexOf(TRibbonPage *page) const
{
    return m_stack->indexOf(page);
}

QString TRibbon::pageTitle(int index) const
{
    return m_tabs->tabText(index);
}

void TRibbon::setPageTitle(int index, const QString &title)
{
    m_tabs->setTabText(index, title);
}

void TRibbon::setPageVisible(int index, bool visible)
{
    m_tabs->setTabVisible(index, visible);
    if (!visible && m_tabs->currentIndex() == index) {
        for (int i = 0; i < m_tabs->count(); ++i)
            if (m_tabs->isTabVisible(i)) {
                m_tabs->setCurrentIndex(i);
                break;
            }
    }
}

bool TRibbon::isPageVisible(int index) const
{
    return m_tabs->isTabVisible(index);
}

int TRibbon::currentIndex() const
{
    return m_tabs->currentIndex();
}

void TRibbon::setCurrentIndex(int index)
{
    m_tabs->setCurrentIndex(index);
}

void TRibbon::setApplicationButtonText(const QString &text)
{
    m_appButton->setText(text);
}

QToolButton *TRibbon::addQuickAccess(QAction *action)
{
    auto *b = new QToolButton(this);
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->setIconSize(smallIconSize());
    b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    b->setDefaultAction(action);
    m_quickLayout->addWidget(b);
    BindVisibility(b, action);
    return b;
}

} // namespace ui
