#pragma once
// Ribbon: a widget layer for a main window's commands. Pages (tabs) hold captioned groups; a group
// lays out large buttons (icon above text) and small buttons (icon beside text, three to a column),
// button rows, drop-down menus and plain widgets. Every button is bound to a QAction: its text, icon,
// enabled state, check mark and visibility follow the action, so a language switch only re-sets the
// actions' texts and the titles kept here. A group whose items are all hidden hides itself, and a
// page can be hidden as a whole (contextual pages). Left of the page tabs sits the application
// button with its menu; right of them the quick-access buttons.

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

public Q_SLOTS:
    void relayout();

private:
    enum class Kind { Large, Small, Separator };
    struct Item
    {
        QPointer<QWidget> widget;
        Kind kind;
        QList<QAction *> actions; // the visibility of the item follows these (any visible)
    };
    QToolButton *newButton(bool large);
    void track(QWidget *w, Kind kind, const QList<QAction *> &actions);
    bool itemVisible(const Item &item) const;

    QList<Item> m_items;
    QGridLayout *m_grid;
    QLabel *m_caption;
    QList<QWidget *> m_spacers;
};

class TRibbonPage : public QWidget
{
    Q_OBJECT
public:
    explicit TRibbonPage(QWidget *parent = nullptr);
    TRibbonGroup *addGroup(const QString &title);
    QList<TRibbonGroup *> groups() const { return m_groups; }

private:
    QHBoxLayout *m_layout;
    QList<TRibbonGroup *> m_groups;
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
