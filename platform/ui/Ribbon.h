#pragma once
// Ribbon: a widget layer for a main window's commands. Pages (tabs) hold captioned groups; a group
// lays out large buttons (icon above text) and small buttons (icon beside text, three to a column),
// button rows, drop-down menus and plain widgets. Every button is bound to a QAction: its text, icon,
// enabled state, check mark and visibility follow the action, so a language switch only re-sets the
// actions' texts and the titles kept here. A group whose items are all hidden hides itself, and a
// page can be hidden as a whole (contextual pages). Left of the page tabs sits the application
// button with its menu; right of them the quick-access buttons.
//
// A page never squeezes its groups: when the window is narrower than the page, groups give up
// space step by step, from the last group to the first: large buttons wrap their caption onto two
// lines under the icon, then large buttons become small buttons in columns of three, then a group
// becomes one drop-down button that opens the group as it is at full size. What still does not fit
// scrolls sideways with arrows. A caption is never elided.

#include <QFrame>
#include <QIcon>
#include <QList>
#include <QPointer>
#include <QWidget>

class QAction;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QMenu;
class QStackedWidget;
class QTabBar;
class QToolButton;

namespace ui {

class TRibbonGroup : public QFrame
{
    Q_OBJECT
public:
    // How much room the group gives up, in the order a page asks for it.
    enum class Reduction { None, Wrapped, Small, Collapsed };

    explicit TRibbonGroup(const QString &title, QWidget *parent = nullptr);

    QString title() const;
    void setTitle(const QString &title);

    // Icon above text, the full height of the group.
    QToolButton *addLargeButton(QAction *action);
    // Icon beside text, stacked three to a column.
    QToolButton *addSmallButton(QAction *action);
    // Icon-only buttons side by side in one small row (hidden actions drop out of the row).
    QWidget *addButtonRow(const QList<QAction *> &actions);
    // A button that opens menu; its caption and icon are the menu's title and icon.
    QToolButton *addMenuButton(QMenu *menu, bool large);
    // A button that runs action, with an arrow opening menu.
    QToolButton *addSplitButton(QAction *action, QMenu *menu, bool large);
    // A flat item showing an action's text, icon and tool tip, that does nothing when clicked
    // unless the action is enabled (a label bound to an action: information items).
    QToolButton *addInfoItem(QAction *action);
    // Any widget (a selector), as one small row or the full height.
    void addWidget(QWidget *widget, bool large = false);
    void addSeparator();

    // Items whose action is visible.
    int visibleItemCount() const;
    // The actions of the visible items (a menu button's menu action), in the group's order.
    QList<QAction *> visibleActions() const;

    Reduction reduction() const { return m_reduction; }
    void setReduction(Reduction reduction);
    // The group's width at a reduction (measured once per change of its items).
    int widthAt(Reduction reduction);
    // The height of the group with its caption, whatever its reduction.
    int fullHeight() const;

    // The drop-down button of a collapsed group, and the drop-down it opens (nullptr until opened).
    QToolButton *collapsedButton() const;
    QWidget *popup() const;
    void showPopup();
    void hidePopup();

public Q_SLOTS:
    void relayout();

Q_SIGNALS:
    // The items changed (visibility, captions, style): the page fits its groups again.
    void contentsChanged();

protected:
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class Kind { Large, Small, Separator };
    struct Item
    {
        QPointer<QWidget> widget;
        Kind kind;
        QList<QAction *> actions; // the visibility of the item follows these (any visible)
        bool reducible = false;   // a large button that can wrap its caption or become small
    };
    QToolButton *newButton(bool large);
    void track(QWidget *w, Kind kind, const QList<QAction *> &actions, bool reducible = false);
    bool itemVisible(const Item &item) const;
    void arrange(Reduction reduction);
    int measure();
    void restoreBody();
    void closePopupAfter(QAction *action);

    QList<Item> m_items;
    QWidget *m_body;          // the items and the caption; shown in the drop-down when collapsed
    QGridLayout *m_grid;
    QLabel *m_caption;
    QToolButton *m_collapsed; // the collapsed group's drop-down button
    QFrame *m_popup = nullptr;
    Reduction m_reduction = Reduction::None;
    int m_widths[4] = {0, 0, 0, 0};
    bool m_widthsValid = false;
    bool m_measuring = false;
};

class TRibbonPage : public QWidget
{
    Q_OBJECT
public:
    explicit TRibbonPage(QWidget *parent = nullptr);
    TRibbonGroup *addGroup(const QString &title);
    QList<TRibbonGroup *> groups() const { return m_groups; }

    // Reduces the groups to the page's width (done at each resize and change of the groups).
    void fitGroups();
    // Sideways scrolling of what does not fit even with every group collapsed.
    bool isScrollable() const { return m_overflow > 0; }
    int scrollOffset() const { return m_offset; }
    void scrollBy(int dx);
    QToolButton *scrollLeftButton() const { return m_left; }
    QToolButton *scrollRightButton() const { return m_right; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void scheduleFit();
    void placeStrip();
    int stripHeight() const;

    QWidget *m_strip;
    QHBoxLayout *m_layout;
    QList<TRibbonGroup *> m_groups;
    QToolButton *m_left;
    QToolButton *m_right;
    int m_offset = 0;
    int m_overflow = 0; // how much wider than the page the groups are, at their smallest
    int m_stripWidth = 0;
    bool m_fitQueued = false;
};

class TRibbon : public QWidget
{
    Q_OBJECT
public:
    explicit TRibbon(QWidget *parent = nullptr);

    TRibbonPage *addPage(const QString &title);
    int pageCount() const;
    TRibbonPage *page(int index) const;
    int indexOf(TRibbonPage *page) const;
    QString pageTitle(int index) const;
    void setPageTitle(int index, const QString &title);
    // A hidden page keeps its place; when the current one is hidden the first visible one is shown.
    void setPageVisible(int index, bool visible);
    bool isPageVisible(int index) const;
    int currentIndex() const;
    void setCurrentIndex(int index);

    // The application button (left of the tabs) and its menu.
    QMenu *applicationMenu() const { return m_appMenu; }
    QToolButton *applicationButton() const { return m_appButton; }
    void setApplicationButtonText(const QString &text);

    // Quick-access buttons, right of the tabs (icon only, text as tool tip).
    QToolButton *addQuickAccess(QAction *action);

    // Large and small icon sizes of every button.
    static QSize largeIconSize();
    static QSize smallIconSize();

Q_SIGNALS:
    void currentChanged(int index);

private:
    QToolButton *m_appButton;
    QMenu *m_appMenu;
    QTabBar *m_tabs;
    QHBoxLayout *m_quickLayout;
    QStackedWidget *m_stack;
};

// Keeps a widget's visibility equal to an action's (QToolButton does not hide with its action).
void BindVisibility(QWidget *widget, QAction *action);

} // namespace ui
