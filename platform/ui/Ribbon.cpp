/*
 * Builds a tabbed command bar from actions and shrinks its groups to fit the width. The ribbon
 * pairs tabs and pages by index; a page sets its groups side by side on a strip, and a group
 * places its items in a grid of three rows. When an action changes, its group rearranges itself
 * and emits contentsChanged, and the page queues one fitGroups(). That picks a reduction per group
 * from cached widths, then placeStrip() scrolls what still overflows. A collapsed group lends its
 * body to a popup and must have it back before it is measured.
 */
#include "platform/ui/Ribbon.h"

#include <QAction>
#include <QActionEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QStackedWidget>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

namespace ui {

namespace {

constexpr int SmallRows = 3;
constexpr int ArrowSize = 7;   // drop-down arrow of a button
constexpr int ScrollArrowWidth = 14;
constexpr int PageMargin = 2;

// The caption split at the blank that makes the wider of its two lines narrowest.
QString wrapCaption(const QString &caption, const QFontMetrics &fm)
{
    const QStringList words = caption.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.size() < 2)
        return caption;
    // The unsplit caption is the width to beat. For words 30, 30 and 40 wide, leaving out the
    // blanks, the splits give 70 and then 60, so the second wins; on a tie the earlier split
    // stays.
    QString best = caption;
    int bestWidth = fm.horizontalAdvance(caption);
    for (int i = 1; i < words.size(); ++i) {
        const QString first = words.mid(0, i).join(QLatin1Char(' '));
        const QString second = words.mid(i).join(QLatin1Char(' '));
        const int w = std::max(fm.horizontalAdvance(first), fm.horizontalAdvance(second));
        if (w < bestWidth) {
            bestWidth = w;
            best = first + QLatin1Char('\n') + second;
        }
    }
    return best;
}

// The tool button style set here is also what isLarge() reads back, so a change of size has to go
// through this function. A large button expands vertically to fill the three rows it spans.
// Without a focus policy, a click leaves the keyboard focus where it was.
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

// A ribbon button: the icon and the whole caption drawn by the button itself, always as wide as
// its caption (the style's own label elides what does not fit, and drops a second line). A large
// button keeps room for two caption lines, so wrapping its caption never changes the ribbon's height.
class TRibbonButton : public QToolButton
{
public:
    using QToolButton::QToolButton;

    // For a button without action (the collapsed group's button).
    void setCaption(const QString &caption)
    {
        m_caption = caption;
        apply();
    }
    // The caption as the action gives it.
    void refreshText()
    {
        // A button without action keeps the caption given to setCaption().
        if (defaultAction())
            m_caption = defaultAction()->iconText();
        apply();
    }
    // `wrapped` has an effect on a large button only; apply() ignores it for a small one.
    void setMode(bool large, bool wrapped)
    {
        if (large != isLarge())
            applyButtonStyle(this, large);
        m_wrapped = wrapped;
        apply();
    }
    // Asks for the arrow on a button that has no menu of its own to show for it.
    void setDropDown(bool on)
    {
        m_dropDown = on;
        updateGeometry();
        update();
    }
    bool isLarge() const { return toolButtonStyle() == Qt::ToolButtonTextUnderIcon; }

    // The numbers here must match those in paintEvent(), which places the icon, the text and the
    // arrow with the same margins. Change both together, or the caption is cut or sits off centre.
    QSize sizeHint() const override
    {
        if (toolButtonStyle() == Qt::ToolButtonIconOnly || toolButtonStyle() == Qt::ToolButtonTextOnly)
            return QToolButton::sizeHint();
        const QFontMetrics fm = fontMetrics();
        const QStringList lines = text().split(QLatin1Char('\n'));
        const QSize icon = iconSize();
        int w = 0, h = 0;
        if (isLarge()) {
            int textWidth = 0;
            for (int i = 0; i < lines.size(); ++i) {
                int lw = fm.horizontalAdvance(lines.at(i));
                // The arrow follows the second caption line, after a gap of 3 if that line has
                // text.
                if (ownArrow() && i == 1)
                    lw += (lw > 0 ? 3 : 0) + ArrowSize;
                textWidth = std::max(textWidth, lw);
            }
            // With a one-line caption the arrow stands alone on the second line, so it needs just
            // its own width.
            if (ownArrow() && lines.size() == 1)
                textWidth = std::max(textWidth, ArrowSize);
            w = std::max(icon.width(), textWidth) + 12;
            // Room for two lines is counted even for a one-line caption. With a font height of 14
            // this is 3 + 32 + 2 + 28 + 3 = 68.
            h = 3 + icon.height() + 2 + 2 * fm.height() + 3;
        } else {
            int textWidth = 0;
            for (const QString &l : lines)
                textWidth = std::max(textWidth, fm.horizontalAdvance(l));
            // A 50 wide caption beside a 16 wide icon gives 4 + 16 + 4 + 50 + 6 = 80, or 91 with
            // the arrow.
            w = 4 + icon.width() + 4 + textWidth + 6 + (ownArrow() ? ArrowSize + 4 : 0);
            h = std::max(icon.height(), fm.height() * int(lines.size())) + 6;
        }
        // The style draws a split button's arrow in a part of its own, beside the width counted so
        // far.
        if (popupMode() == QToolButton::MenuButtonPopup)
            w += style()->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, this);
        return QSize(w, h);
    }
    // Never narrower than the caption: a cut caption cannot be read.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void actionEvent(QActionEvent *event) override
    {
        QToolButton::actionEvent(event); // re-sets the action's own text
        // Without this, a change of the action would leave its plain text on the button and undo
        // the wrapping.
        refreshText();
    }

    void paintEvent(QPaintEvent *event) override
    {
        if (toolButtonStyle() == Qt::ToolButtonIconOnly || toolButtonStyle() == Qt::ToolButtonTextOnly) {
            QToolButton::paintEvent(event);
            return;
        }
        QStylePainter p(this);
        QStyleOptionToolButton opt;
        initStyleOption(&opt);
        const QIcon icon = opt.icon;
        const bool arrow = ownArrow();
        // The style gets an option without text, icon and own arrow, so that it draws just the
        // frame and its pressed or hovered look. The contents are drawn over it below and would
        // otherwise appear twice.
        opt.text.clear();
        opt.icon = QIcon();
        if (arrow)
            opt.features &= ~QStyleOptionToolButton::HasMenu;
        p.drawComplexControl(QStyle::CC_ToolButton, opt);

        // For a split button this rectangle leaves out the arrow part, so the caption is centred
        // on the command part.
        const QRect r = style()->subControlRect(QStyle::CC_ToolButton, &opt, QStyle::SC_ToolButton, this);
        const bool enabled = opt.state & QStyle::State_Enabled;
        const QIcon::Mode mode = !enabled ? QIcon::Disabled
                                 : (opt.state & QStyle::State_MouseOver) && (opt.state & QStyle::State_AutoRaise)
                                     ? QIcon::Active
                                     : QIcon::Normal;
        const QIcon::State state = (opt.state & QStyle::State_On) ? QIcon::On : QIcon::Off;
        const QSize is = iconSize();
        const QPixmap pm = icon.isNull() ? QPixmap() : icon.pixmap(is, devicePixelRatio(), mode, state);
        const QFontMetrics fm = fontMetrics();
        QStringList lines = text().split(QLatin1Char('\n'));
        const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextHideMnemonic | Qt::TextSingleLine;
        auto drawArrow = [&](int x, int centreY) {
            QStyleOption o;
            o.initFrom(this);
            o.rect = QRect(x, centreY - ArrowSize / 2, ArrowSize, ArrowSize);
            style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &o, &p, this);
        };
        if (isLarge()) {
            const int iy = r.top() + 3;
            if (!pm.isNull())
                p.drawPixmap(r.left() + (r.width() - is.width()) / 2, iy, pm);
            // An empty second line gives the arrow its place, as sizeHint() reckoned.
            if (arrow && lines.size() == 1)
                lines.append(QString());
            int y = iy + is.height() + 2;
            for (int i = 0; i < lines.size(); ++i, y += fm.height()) {
                const int lw = fm.horizontalAdvance(lines.at(i));
                const bool arrowHere = arrow && i == 1;
                const int block = lw + (arrowHere ? (lw > 0 ? 3 : 0) + ArrowSize : 0);
                const int x = r.left() + (r.width() - block) / 2;
                style()->drawItemText(&p, QRect(x, y, lw + 1, fm.height()), flags, opt.palette, enabled, lines.at(i),
                                      QPalette::ButtonText);
                if (arrowHere)
                    drawArrow(x + block - ArrowSize, y + fm.height() / 2);
            }
        } else {
            int x = r.left() + 4;
            if (!pm.isNull())
                p.drawPixmap(x, r.top() + (r.height() - is.height()) / 2, pm);
            x += is.width() + 4;
            // The text stops before the arrow; max keeps its width from going negative in a very
            // narrow button.
            const int right = r.right() - (arrow ? ArrowSize + 4 : 0);
            style()->drawItemText(&p, QRect(x, r.top(), std::max(0, right - x), r.height()), flags, opt.palette, enabled,
                                  text(), QPalette::ButtonText);
            if (arrow)
                drawArrow(r.right() - 3 - ArrowSize, r.center().y() + 1);
        }
    }

private:
    // m_caption stays unwrapped, so each wrap starts from the full caption. The geometry is
    // updated even if the text is unchanged, since the button's size class may have changed.
    void apply()
    {
        const QString shown = m_wrapped && isLarge() ? wrapCaption(m_caption, fontMetrics()) : m_caption;
        if (text() != shown)
            setText(shown);
        updateGeometry();
        update();
    }
    // A drop-down drawn by the button (a split button's arrow is the style's).
    bool ownArrow() const
    {
        // The default action's menu counts too: addMenuButton() sets a menu's own action and no
        // menu on the button.
        return popupMode() != QToolButton::MenuButtonPopup
               && (m_dropDown || menu() || (defaultAction() && defaultAction()->menu()));
    }

    QString m_caption;
    bool m_wrapped = false;
    bool m_dropDown = false;
};

// The 6 matches the vertical margin of a small button in sizeHint(), so one caption line fits a
// row exactly: with a font height of 14, 16 + 6 = 22.
int smallRowHeight(const QWidget *w)
{
    return std::max(TRibbon::smallIconSize().height(), w->fontMetrics().height()) + 6;
}

} // namespace

// Makes the widget follow the action from now on. The widget is the connection's context, so the
// connection ends when the widget is destroyed.
void BindVisibility(QWidget *widget, QAction *action)
{
    widget->setVisible(action->isVisible());
    QObject::connect(action, &QAction::changed, widget, [widget, action] {
        // isVisibleTo() tells whether the widget would show with its parent. isVisible() is false
        // for everything on a page that is not on view, and would report a difference where there
        // is none.
        if (widget->isVisibleTo(widget->parentWidget()) != action->isVisible())
            widget->setVisible(action->isVisible());
    });
}

// ---- group

TRibbonGroup::TRibbonGroup(const QString &title, QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("ribbonGroup"));
    setFrameShape(QFrame::NoFrame);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    m_body = new QWidget(this);
    m_body->setObjectName(QStringLiteral("ribbonGroupBody"));
    auto *v = new QVBoxLayout(m_body);
    v->setContentsMargins(3, 2, 3, 1);
    v->setSpacing(0);
    m_grid = new QGridLayout;
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setHorizontalSpacing(1);
    m_grid->setVerticalSpacing(0);
    v->addLayout(m_grid, 1);
    m_caption = new QLabel(title, m_body);
    m_caption->setObjectName(QStringLiteral("ribbonGroupCaption"));
    m_caption->setAlignment(Qt::AlignCenter);
    v->addWidget(m_caption);
    outer->addWidget(m_body);

    // This button stands in for the body when the group is collapsed; both sit in the outer
    // layout, and arrange() chooses between them. It has no action and no menu, so its caption and
    // arrow are set by hand and a click opens the popup.
    auto *collapsed = new TRibbonButton(this);
    collapsed->setObjectName(QStringLiteral("ribbonCollapsedGroup"));
    applyButtonStyle(collapsed, true);
    collapsed->setMode(true, true);
    collapsed->setDropDown(true);
    collapsed->setCaption(title);
    collapsed->hide();
    m_collapsed = collapsed;
    outer->addWidget(m_collapsed);
    connect(m_collapsed, &QToolButton::clicked, this, &TRibbonGroup::showPopup);
}

QString TRibbonGroup::title() const
{
    return m_caption->text();
}

void TRibbonGroup::setTitle(const QString &title)
{
    m_caption->setText(title);
    static_cast<TRibbonButton *>(m_collapsed)->setCaption(title);
    // The caption takes part in the group's width, so the cached widths are stale.
    m_widthsValid = false;
    Q_EMIT contentsChanged();
}

QToolButton *TRibbonGroup::newButton(bool large)
{
    auto *b = new TRibbonButton(m_body);
    applyButtonStyle(b, large);
    return b;
}

// Common end of the add methods: it records the item and follows its actions. `reducible` may be
// true only for a TRibbonButton, because arrange() casts such items to that type. The unique
// connections keep an action used by several items from causing several layouts per change.
void TRibbonGroup::track(QWidget *w, Kind kind, const QList<QAction *> &actions, bool reducible)
{
    m_items.append(Item{w, kind, actions, reducible});
    for (QAction *a : actions) {
        connect(a, &QAction::changed, this, &TRibbonGroup::relayout, Qt::UniqueConnection);
        closePopupAfter(a);
    }
    relayout();
}

void TRibbonGroup::closePopupAfter(QAction *action)
{
    // A command chosen in the drop-down of a collapsed group closes the drop-down, as a menu does.
    connect(action, &QAction::triggered, this, &TRibbonGroup::hidePopup, Qt::UniqueConnection);
    // An entry chosen in a menu is reported by the menu's own signal, not by the action that opens
    // the menu.
    if (QMenu *m = action->menu())
        connect(m, &QMenu::triggered, this, &TRibbonGroup::hidePopup, Qt::UniqueConnection);
}

QToolButton *TRibbonGroup::addLargeButton(QAction *action)
{
    QToolButton *b = newButton(true);
    b->setDefaultAction(action);
    // The button takes its caption from the action, which therefore has to be set first.
    static_cast<TRibbonButton *>(b)->refreshText();
    track(b, Kind::Large, {action}, true);
    return b;
}

QToolButton *TRibbonGroup::addSmallButton(QAction *action)
{
    QToolButton *b = newButton(false);
    b->setDefaultAction(action);
    static_cast<TRibbonButton *>(b)->refreshText();
    track(b, Kind::Small, {action});
    return b;
}

// The whole row is one small item and takes one cell of the grid. Its buttons show and hide on
// their own through BindVisibility(), and the row goes when none of its actions is visible.
QWidget *TRibbonGroup::addButtonRow(const QList<QAction *> &actions)
{
    auto *row = new QWidget(m_body);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);
    for (QAction *a : actions) {
        auto *b = new TRibbonButton(row);
        applyButtonStyle(b, false);
        b->setDefaultAction(a);
        b->refreshText();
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
    // The menu's own action supplies the caption, the icon and the visibility, so a change to it
    // reaches the group like that of a plain command.
    b->setDefaultAction(menu->menuAction());
    b->setPopupMode(QToolButton::InstantPopup);
    static_cast<TRibbonButton *>(b)->refreshText();
    track(b, large ? Kind::Large : Kind::Small, {menu->menuAction()}, large);
    return b;
}

QToolButton *TRibbonGroup::addSplitButton(QAction *action, QMenu *menu, bool large)
{
    QToolButton *b = newButton(large);
    b->setDefaultAction(action);
    b->setMenu(menu);
    b->setPopupMode(QToolButton::MenuButtonPopup);
    static_cast<TRibbonButton *>(b)->refreshText();
    // track() sees the action only, and this menu is not necessarily the action's, so its entries
    // are connected here.
    connect(menu, &QMenu::triggered, this, &TRibbonGroup::hidePopup, Qt::UniqueConnection);
    track(b, large ? Kind::Large : Kind::Small, {action}, large);
    return b;
}

QToolButton *TRibbonGroup::addInfoItem(QAction *action)
{
    QToolButton *b = newButton(false);
    b->setObjectName(QStringLiteral("ribbonInfoItem"));
    b->setDefaultAction(action);
    static_cast<TRibbonButton *>(b)->refreshText();
    track(b, Kind::Small, {action});
    return b;
}

// The widget becomes a child of the body and is owned by it. Without actions it counts as visible
// at all times, so a group that holds it stays shown whatever its other items do.
void TRibbonGroup::addWidget(QWidget *widget, bool large)
{
    widget->setParent(m_body);
    track(widget, large ? Kind::Large : Kind::Small, {});
}

void TRibbonGroup::addSeparator()
{
    auto *line = new QFrame(m_body);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    track(line, Kind::Separator, {});
}

bool TRibbonGroup::itemVisible(const Item &item) const
{
    // Added widgets and separators have no actions; arrange() applies a further rule to
    // separators.
    if (item.actions.isEmpty())
        return true;
    for (QAction *a : item.actions)
        if (a->isVisible())
            return true;
    return false;
}

// Separators do not count, so a group left with nothing else hides itself in relayout().
int TRibbonGroup::visibleItemCount() const
{
    int n = 0;
    for (const Item &it : m_items)
        n += it.widget && it.kind != Kind::Separator && itemVisible(it);
    return n;
}

QList<QAction *> TRibbonGroup::visibleActions() const
{
    QList<QAction *> out;
    for (const Item &it : m_items)
        if (it.widget)
            for (QAction *a : it.actions)
                if (a->isVisible())
                    out.append(a);
    return out;
}

// Runs after each added item and each change of an action. The widths are dropped before the
// signal goes out, so that the fit it leads to measures anew. The current reduction is kept until
// then.
void TRibbonGroup::relayout()
{
    m_widthsValid = false;
    arrange(m_reduction);
    setVisible(visibleItemCount() > 0);
    Q_EMIT contentsChanged();
}

// Rebuilds the grid for a level without storing it in m_reduction and without emitting
// contentsChanged. widthAt() relies on both: it tries the levels in turn, and a signal from here
// would queue a new fit from within a fit.
void TRibbonGroup::arrange(Reduction reduction)
{
    const bool collapsed = reduction == Reduction::Collapsed;
    // A collapsed group's drop-down shows the group at full size.
    const Reduction level = collapsed ? Reduction::None : reduction;
    // Everything is taken out first, since an item's cell depends on the visible items before it.
    for (const Item &it : m_items)
        if (it.widget)
            m_grid->removeWidget(it.widget);

    int column = 0;
    int row = 0;                  // next free row of the current small column
    bool lastWasSeparator = true; // no separator at the start, nor two in a row
    QIcon groupIcon;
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
        // The collapsed button borrows the first icon found among the visible actions.
        if (groupIcon.isNull())
            for (QAction *a : it.actions)
                if (a->isVisible() && !a->icon().isNull()) {
                    groupIcon = a->icon();
                    break;
                }
        Kind kind = it.kind;
        if (it.reducible) {
            const bool small = level == Reduction::Small;
            // The mode is set before the layout is activated below, so that the grid sees the new
            // size. A large button made small then flows into the small columns like the others.
            static_cast<TRibbonButton *>(it.widget.data())->setMode(!small, level == Reduction::Wrapped);
            if (small)
                kind = Kind::Small;
        }
        // Small items fill a column downwards, and a large one or a separator takes a whole
        // column. Small A, B, C and D followed by large E: A to C fill column 0, D starts column
        // 1, E goes to column 2, and the next item starts in column 3.
        if (kind == Kind::Small) {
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
    // Three small rows whatever the items, so that every group (and page) has the same height.
    const int rowHeight = smallRowHeight(this);
    for (int r = 0; r < SmallRows; ++r) {
        m_grid->setRowStretch(r, 0);
        m_grid->setRowMinimumHeight(r, rowHeight);
    }
    m_collapsed->setIcon(groupIcon);
    m_collapsed->setIconSize(TRibbon::largeIconSize());
    // While the popup holds the body, showing or hiding it is the popup's affair.
    if (m_body->parentWidget() == this)
        m_body->setVisible(!collapsed);
    m_collapsed->setVisible(collapsed);
    // A collapsed group stays as tall as its full form.
    m_collapsed->setMinimumHeight(fullHeight());

    // Layouts are refreshed from the inside out and activated at once, because measure() reads the
    // size hint right after this method returns.
    m_grid->invalidate();
    m_body->layout()->invalidate();
    m_body->layout()->activate();
    m_body->updateGeometry();
    layout()->invalidate();
    layout()->activate();
    updateGeometry();
}

// Taken from the body even when it is hidden or in the popup, so the height does not drop when a
// group collapses.
int TRibbonGroup::fullHeight() const
{
    return m_body->sizeHint().height();
}

int TRibbonGroup::measure()
{
    return sizeHint().width();
}

void TRibbonGroup::setReduction(Reduction reduction)
{
    if (reduction == m_reduction)
        return;
    // The popup has to give the body back first. restoreBody() still sees the old level while it
    // hides, and the new one is arranged afterwards.
    if (reduction != Reduction::Collapsed)
        hidePopup();
    m_reduction = reduction;
    arrange(reduction);
}

// Measures all four levels at once by really arranging each, then returns to the current one.
// Later calls read the cache until a change of items, title, style or font clears m_widthsValid.
int TRibbonGroup::widthAt(Reduction reduction)
{
    if (!m_widthsValid) {
        // With the body in the popup, the group's own size hint would leave the items out.
        hidePopup();
        const Reduction current = m_reduction;
        for (Reduction r : {Reduction::None, Reduction::Wrapped, Reduction::Small, Reduction::Collapsed}) {
            arrange(r);
            m_widths[int(r)] = measure();
        }
        arrange(current);
        m_widthsValid = true;
    }
    return m_widths[int(reduction)];
}

QToolButton *TRibbonGroup::collapsedButton() const
{
    return m_collapsed;
}

QWidget *TRibbonGroup::popup() const
{
    return m_popup;
}

// The popup is made at the first use and kept. It shows the real items, not copies, by moving the
// body over from the group's layout.
void TRibbonGroup::showPopup()
{
    if (m_reduction != Reduction::Collapsed)
        return;
    if (!m_popup) {
        m_popup = new QFrame(this, Qt::Popup);
        m_popup->setObjectName(QStringLiteral("ribbonGroupPopup"));
        m_popup->setAttribute(Qt::WA_WindowPropagation); // the ribbon's font and palette
        m_popup->setFrameShape(QFrame::Box);
        auto *l = new QVBoxLayout(m_popup);
        l->setContentsMargins(1, 1, 1, 1);
        m_popup->installEventFilter(this);
    }
    if (m_body->parentWidget() != m_popup) {
        layout()->removeWidget(m_body);
        m_popup->layout()->addWidget(m_body);
    }
    m_body->show();
    m_popup->layout()->activate();
    m_popup->adjustSize();
    QPoint pos = m_collapsed->mapToGlobal(QPoint(0, m_collapsed->height()));
    if (QScreen *screen = m_collapsed->screen()) {
        // Within the window when it is wide enough, else within the screen.
        QRect a = screen->availableGeometry();
        const QRect frame = window()->frameGeometry() & a;
        if (frame.width() >= m_popup->width())
            a.setCoords(frame.left(), a.top(), frame.right(), a.bottom());
        // Shifts the popup left if it would pass the right edge: for an area from 0 to 1919 and a
        // popup 300 wide, a button at 1800 gives 1920 - 300 = 1620. The + 1 is there because
        // right() is the last pixel inside. The left edge wins if the popup is wider than the
        // area.
        pos.setX(std::max(a.left(), std::min(pos.x(), a.right() + 1 - m_popup->width())));
        // If there is no room below the button, the popup goes above it, but not past the top of
        // the area.
        if (pos.y() + m_popup->height() > a.bottom() + 1)
            pos.setY(std::max(a.top(), m_collapsed->mapToGlobal(QPoint(0, 0)).y() - m_popup->height()));
    }
    m_popup->move(pos);
    // The button looks pressed while the popup is open; restoreBody() releases it.
    m_collapsed->setDown(true);
    m_popup->show();
}

void TRibbonGroup::hidePopup()
{
    if (m_popup && m_popup->isVisible())
        m_popup->hide(); // the hide puts the items back into the group
}

void TRibbonGroup::restoreBody()
{
    m_collapsed->setDown(false);
    if (m_body->parentWidget() == this)
        return;
    m_popup->layout()->removeWidget(m_body);
    // Back in first place, ahead of the collapsed button, as the constructor had it.
    static_cast<QVBoxLayout *>(layout())->insertWidget(0, m_body);
    m_body->setVisible(m_reduction != Reduction::Collapsed);
    arrange(m_reduction);
}

// A popup window also closes by itself, on a click outside or on Escape, without passing through
// hidePopup(). Watching its hide event covers both ways.
bool TRibbonGroup::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_popup && event->type() == QEvent::Hide)
        restoreBody();
    return QFrame::eventFilter(watched, event);
}

void TRibbonGroup::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    // Captions change width with the font or the style, so the page has to fit its groups again.
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange) {
        m_widthsValid = false;
        Q_EMIT contentsChanged();
    }
}

// ---- page

TRibbonPage::TRibbonPage(QWidget *parent) : QWidget(parent)
{
    // The strip can be wider than the page, which then shows a part of it by moving it to the
    // left.
    m_strip = new QWidget(this);
    m_strip->setObjectName(QStringLiteral("ribbonStrip"));
    m_layout = new QHBoxLayout(m_strip);
    m_layout->setSizeConstraint(QLayout::SetNoConstraint); // the page places the strip itself
    m_layout->setContentsMargins(PageMargin, PageMargin, PageMargin, PageMargin);
    m_layout->setSpacing(0);
    // This stretch stays last, as addGroup() inserts before it, and keeps the groups together on
    // the left.
    m_layout->addStretch(1);

    auto arrowButton = [this](Qt::ArrowType type, const char *name, int direction) {
        auto *b = new QToolButton(this);
        b->setObjectName(QLatin1String(name));
        b->setArrowType(type);
        b->setAutoRaise(false);
        b->setFocusPolicy(Qt::NoFocus);
        b->setAutoRepeat(true);
        b->hide();
        // A click scrolls by a third of the page but at least 40: a page 900 wide moves by 300,
        // one 90 wide by 40. Auto-repeat keeps it moving while the button is held.
        connect(b, &QToolButton::clicked, this, [this, direction] { scrollBy(direction * std::max(40, width() / 3)); });
        return b;
    };
    m_left = arrowButton(Qt::LeftArrow, "ribbonScrollLeft", -1);
    m_right = arrowButton(Qt::RightArrow, "ribbonScrollRight", 1);
}

TRibbonGroup *TRibbonPage::addGroup(const QString &title)
{
    auto *g = new TRibbonGroup(title, m_strip);
    m_layout->insertWidget(m_layout->count() - 1, g);
    m_groups.append(g);
    connect(g, &TRibbonGroup::contentsChanged, this, &TRibbonPage::scheduleFit);
    scheduleFit();
    return g;
}

// Filling a group emits one signal per item. The flag merges those into a single fit, run once
// control is back in the event loop.
void TRibbonPage::scheduleFit()
{
    if (m_fitQueued)
        return;
    m_fitQueued = true;
    QMetaObject::invokeMethod(this, [this] { fitGroups(); }, Qt::QueuedConnection);
}

void TRibbonPage::fitGroups()
{
    // Cleared first, so that a change signalled during the fit can queue another.
    m_fitQueued = false;
    using R = TRibbonGroup::Reduction;
    QList<TRibbonGroup *> shown;
    for (TRibbonGroup *g : m_groups)
        if (!g->isHidden())
            shown.append(g);
    QList<R> target(shown.size(), R::None);
    const int margins = 2 * PageMargin;
    const int available = width() - margins;
    int total = 0;
    for (TRibbonGroup *g : shown)
        total += g->widthAt(R::None);
    // One step at a time, from the last group to the first, until the groups fit.
    for (R level : {R::Wrapped, R::Small, R::Collapsed}) {
        // One level is tried on all groups before the next begins. Three groups 300 wide, 260 when
        // wrapped, in a space of 850: the total of 900 falls to 860 with the last group, then to
        // 820 with the middle one, and the first stays at full size.
        for (qsizetype i = shown.size() - 1; i >= 0 && total > available; --i) {
            const int now = shown[i]->widthAt(target[i]);
            const int then = shown[i]->widthAt(level);
            // A level that gains nothing is skipped and the group keeps its earlier one; a group
            // without captions to wrap is an example.
            if (then < now) {
                target[i] = level;
                total += then - now;
            }
        }
    }
    // Applied only once all levels are settled, so a group does not pass through the steps in
    // between.
    for (qsizetype i = 0; i < shown.size(); ++i)
        shown[i]->setReduction(target[i]);
    m_stripWidth = total + margins;
    // Positive when the groups do not fit even after the last level: a total of 600 plus margins
    // of 4 in a width of 500 leaves 104 to scroll.
    m_overflow = std::max(0, m_stripWidth - width());
    placeStrip();
}

// Hidden groups count too, so the ribbon keeps its height when a group disappears.
int TRibbonPage::stripHeight() const
{
    int h = 0;
    for (TRibbonGroup *g : m_groups)
        h = std::max(h, g->fullHeight());
    return h + 2 * PageMargin;
}

void TRibbonPage::placeStrip()
{
    // The overflow may have shrunk since the last scroll, which would leave a gap on the right.
    m_offset = std::clamp(m_offset, 0, m_overflow);
    m_strip->setGeometry(-m_offset, 0, std::max(m_stripWidth, width()), height());
    m_layout->invalidate();
    m_layout->activate();
    const bool scroll = m_overflow > 0;
    m_left->setGeometry(0, 0, ScrollArrowWidth, height());
    m_right->setGeometry(width() - ScrollArrowWidth, 0, ScrollArrowWidth, height());
    // An arrow shows only while there is something left to scroll in its direction.
    m_left->setVisible(scroll && m_offset > 0);
    m_right->setVisible(scroll && m_offset < m_overflow);
    // The arrows lie over the ends of the strip and have to be on top of it.
    m_left->raise();
    m_right->raise();
}

void TRibbonPage::scrollBy(int dx)
{
    m_offset = std::clamp(m_offset + dx, 0, m_overflow);
    placeStrip();
}

// Asks for the width with all shown groups at full size, while minimumSizeHint() lets the page
// become far narrower and leaves the rest to fitGroups().
QSize TRibbonPage::sizeHint() const
{
    int w = 2 * PageMargin;
    for (TRibbonGroup *g : m_groups)
        if (!g->isHidden())
            w += g->widthAt(TRibbonGroup::Reduction::None);
    return QSize(w, stripHeight());
}

QSize TRibbonPage::minimumSizeHint() const
{
    return QSize(2 * ScrollArrowWidth + 40, stripHeight());
}

void TRibbonPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Fits at once instead of queueing, so that the groups follow the width while the window is
    // being dragged.
    fitGroups();
}

void TRibbonPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    fitGroups();
}

void TRibbonPage::wheelEvent(QWheelEvent *event)
{
    if (m_overflow <= 0) {
        QWidget::wheelEvent(event);
        return;
    }
    const QPoint d = event->angleDelta();
    // The axis with the larger movement counts. A wheel notch of 120 upwards gives -60, which
    // scrolls towards the first groups.
    scrollBy(-(std::abs(d.x()) > std::abs(d.y()) ? d.x() : d.y()) / 2);
    event->accept();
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

    // The tab bar leads and the stack follows. The index is -1 when no tab is current; the stack
    // then stays as it is, but the signal still goes out.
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
        "#ribbonGroupPopup { background: palette(base); border: 1px solid palette(mid); }"
        "#ribbonScrollLeft, #ribbonScrollRight { background: palette(button); border: 1px solid palette(mid); }"
        "#ribbonGroupCaption { color: palette(placeholder-text); padding-top: 1px; }"
        "#ribbonAppButton { background: palette(highlight); color: palette(highlighted-text);"
        "  border: none; padding: 3px 12px; font-weight: bold; }"
        "#ribbonAppButton::menu-indicator { image: none; width: 0; }"));
}

TRibbonPage *TRibbon::addPage(const QString &title)
{
    auto *p = new TRibbonPage(m_stack);
    // The page goes into the stack before its tab is added: the first tab becomes current at once,
    // and the handler above ignores an index the stack does not have yet. Adding to both keeps
    // their indexes equal.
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
    // An index out of range gives a null pointer.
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
    // If the hidden tab is still current, the first visible one takes over, and the tab bar's
    // signal switches the stack. With no visible tab left, the current index stays.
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
    // Goes through the tab bar, whose signal brings the page to the front; setting the index it
    // already has emits nothing.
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
    // No group looks after this button, so it has to follow its action's visibility by itself.
    BindVisibility(b, action);
    return b;
}

} // namespace ui
