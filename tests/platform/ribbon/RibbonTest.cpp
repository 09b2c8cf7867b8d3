// The ribbon's buttons follow their actions: text, visibility; groups and pages hide with them.
// A page fits its window: groups give up room step by step, no caption is ever cut, and every
// command stays reachable (in a collapsed group's drop-down, or by scrolling).
#include "platform/ui/Ribbon.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QPixmap>
#include <QSet>
#include <QToolButton>

using ui::TRibbon;
using ui::TRibbonGroup;
using ui::TRibbonPage;
using Reduction = ui::TRibbonGroup::Reduction;

namespace {

// Searches the whole tree under root and matches on the action pointer, so two actions with the
// same text stay distinct. It finds hidden buttons too, which lets a test look up a button after
// hiding its action. Gives null when no button carries the action; callers that dereference at
// once rely on the action having been added.
QToolButton *buttonOf(QWidget *root, QAction *a)
{
    for (QToolButton *b : root->findChildren<QToolButton *>())
        if (b->defaultAction() == a)
            return b;
    return nullptr;
}

TEST(Ribbon, ButtonsFollowTheirActions)
{
    TRibbon ribbon;
    QAction big("Titres"), small1("Projets"), small2("Pays");
    TRibbonGroup *g = ribbon.addPage("Fonctions principales")->addGroup("Base de données");
    g->addLargeButton(&big);
    g->addSmallButton(&small1);
    g->addSmallButton(&small2);
    // isVisible() is true only when the widget and all its parents are shown, so the ribbon must
    // be on screen before the visibility checks. Otherwise those expecting true would fail and
    // those expecting false would pass for the wrong reason.
    ribbon.show();
    QToolButton *b = buttonOf(&ribbon, &big);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->text(), "Titres");
    EXPECT_EQ(b->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    EXPECT_EQ(buttonOf(&ribbon, &small1)->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    big.setText("Titles"); // a language switch re-sets the actions' texts
    EXPECT_EQ(b->text(), "Titles");

    big.setVisible(false);
    EXPECT_FALSE(b->isVisible());
    // Two small items are still visible here, so the group must stay; it goes only with the last
    // of its three.
    EXPECT_TRUE(g->isVisible());
    small1.setVisible(false);
    small2.setVisible(false);
    EXPECT_FALSE(g->isVisible()) << "a group of hidden items hides";
    EXPECT_EQ(g->visibleItemCount(), 0);
    // One visible item out of three is enough to bring the group back.
    small2.setVisible(true);
    EXPECT_TRUE(g->isVisible());
    EXPECT_TRUE(buttonOf(&ribbon, &small2)->isVisible());
}

TEST(Ribbon, SmallButtonsStackThreeToAColumn)
{
    TRibbon ribbon;
    QList<QAction *> actions;
    TRibbonGroup *g = ribbon.addPage("p")->addGroup("g");
    for (int i = 0; i < 4; ++i) {
        // The ribbon owns the actions; the list only borrows them and must not outlive it.
        actions.append(new QAction(QString("a%1").arg(i), &ribbon));
        g->addSmallButton(actions.last());
    }
    ribbon.show();
    // Both lambdas look the button up and read its geometry at each call, so the same expression
    // gives the new position after a later layout.
    auto x = [&](int i) { return buttonOf(&ribbon, actions[i])->geometry().x(); };
    auto y = [&](int i) { return buttonOf(&ribbon, actions[i])->geometry().y(); };
    EXPECT_EQ(x(0), x(2));
    EXPECT_LT(y(0), y(1));
    EXPECT_LT(y(1), y(2));
    EXPECT_GT(x(3), x(0)) << "the fourth starts a new column";
    EXPECT_EQ(y(3), y(0));
    // Hiding one closes the gap: the fourth moves into the first column.
    actions[1]->setVisible(false);
    QCoreApplication::processEvents(); // the layout request is a posted event
    QCoreApplication::processEvents();
    // With a1 hidden, a0, a2 and a3 fill the three places of the first column. Read before the
    // posted layout ran, x(3) would still be that of the second column.
    EXPECT_EQ(x(3), x(0));
}

TEST(Ribbon, PagesMenusAndQuickAccess)
{
    TRibbon ribbon;
    ribbon.addPage("Un");
    ribbon.addPage("Deux");
    // The page to be hidden must be the current one first, or hiding it would not force a change
    // of page.
    ribbon.setCurrentIndex(1);
    ribbon.setPageVisible(1, false);
    EXPECT_EQ(ribbon.currentIndex(), 0) << "a hidden current page gives way to a visible one";
    // A hidden page keeps its index, so it can still be queried as page 1.
    EXPECT_FALSE(ribbon.isPageVisible(1));
    ribbon.setPageTitle(0, "One");
    EXPECT_EQ(ribbon.pageTitle(0), "One");

    QMenu menu("Imports");
    QAction inMenu("Import de titres");
    menu.addAction(&inMenu);
    TRibbonGroup *g = ribbon.page(0)->addGroup("g");
    QToolButton *mb = g->addMenuButton(&menu, true);
    EXPECT_EQ(mb->text(), "Imports");
    EXPECT_EQ(mb->popupMode(), QToolButton::InstantPopup);
    // The caption has to follow the menu's title as other buttons follow their action's text,
    // since this button is built from a menu.
    menu.setTitle("Imports (en)");
    EXPECT_EQ(mb->text(), "Imports (en)");

    QAction sql("SQL Editor");
    QToolButton *qa = ribbon.addQuickAccess(&sql);
    ribbon.show();
    EXPECT_TRUE(qa->isVisible());
    sql.setVisible(false);
    EXPECT_FALSE(qa->isVisible());
    ribbon.applicationMenu()->addMenu(&menu);
    EXPECT_EQ(ribbon.applicationMenu()->actions().size(), 1);
}

// ---- fitting the window

void settle()
{
    // Handling one layout or resize event can post another, hence several passes. The count is
    // fixed: this does not wait until the queue is idle.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// Whether a button is on screen (itself and every parent shown).
bool shown(const QWidget *w)
{
    // A widget scrolled or clipped out of sight still counts as visible, which is why the callers
    // also compare rectangles with the page.
    return w->isVisible();
}

// Every shown button of the page draws its whole caption: as wide as its own measure, each caption
// line (with the icon beside a small button's text) within its width, nothing elided; and, unless
// the page scrolls, inside the page.
void expectCaptionsWhole(TRibbonPage *page)
{
    for (QToolButton *b : page->findChildren<QToolButton *>()) {
        // Items of a closed collapsed group are not shown, and a button without text has no
        // caption to cut.
        if (!shown(b) || b->text().isEmpty())
            continue;
        SCOPED_TRACE(b->text().toStdString());
        EXPECT_FALSE(b->text().contains(QChar(0x2026))) << "elided";
        EXPECT_GE(b->width(), b->sizeHint().width());
        const int beside = b->toolButtonStyle() == Qt::ToolButtonTextBesideIcon ? b->iconSize().width() + 8 : 0;
        // A wrapped caption is as wide as its longest line; measuring the unsplit string would add
        // both lines together and fail buttons that fit.
        for (const QString &line : b->text().split('\n'))
            EXPECT_LE(b->fontMetrics().horizontalAdvance(line) + beside, b->width());
        if (!page->isScrollable()) {
            // The button may sit several parents deep, so its corner is translated into page
            // coordinates before the comparison.
            const QRect r(b->mapTo(page, QPoint(0, 0)), b->size());
            EXPECT_TRUE(page->rect().contains(r)) << "cut by the page's edge";
        }
    }
}

QToolButton *shownButtonOf(QWidget *root, QAction *a)
{
    // Passes over hidden buttons of the same action, so null means that the action is not on
    // screen under root. Tests also use that to prove an item is absent.
    for (QToolButton *b : root->findChildren<QToolButton *>())
        if (b->defaultAction() == a && shown(b))
            return b;
    return nullptr;
}

// Every visible action of the page is on a shown button inside the page, or in the drop-down of a
// collapsed group whose button is inside the page (once scrolled to, when the page scrolls).
void expectEveryActionReachable(TRibbonPage *page)
{
    for (TRibbonGroup *g : page->groups()) {
        // isHidden() is true for a group hidden itself, as one without visible items is; such a
        // group has nothing to reach.
        if (g->isHidden())
            continue;
        SCOPED_TRACE(g->title().toStdString());
        // The widget to search for the buttons: the group itself, or its drop-down once that is
        // open.
        QWidget *holder = g;
        QToolButton *entry = nullptr;
        if (g->reduction() == Reduction::Collapsed) {
            entry = g->collapsedButton();
            // A failed ASSERT leaves only this helper; the calling test carries on with its next
            // step.
            ASSERT_TRUE(shown(entry));
            // The drop-down must be open before the lookup, because shownButtonOf ignores buttons
            // that are not on screen.
            g->showPopup();
            settle();
            ASSERT_NE(g->popup(), nullptr);
            ASSERT_TRUE(g->popup()->isVisible());
            holder = g->popup();
        }
        for (QAction *a : g->visibleActions()) {
            QToolButton *b = shownButtonOf(holder, a);
            ASSERT_NE(b, nullptr) << a->text().toStdString();
            // Items in a drop-down lie outside the page, so only those shown in the group itself
            // are compared with its rectangle. For a collapsed group the entry button is checked
            // instead, further down.
            if (!entry) {
                const QRect r(b->mapTo(page, QPoint(0, 0)), b->size());
                EXPECT_TRUE(page->isScrollable() || page->rect().contains(r)) << a->text().toStdString();
            }
        }
        if (entry) {
            // Closed before the next group is examined, so that each one starts with its items
            // back in place.
            g->hidePopup();
            settle();
            EXPECT_FALSE(g->popup()->isVisible());
            if (!page->isScrollable()) {
                const QRect r(entry->mapTo(page, QPoint(0, 0)), entry->size());
                EXPECT_TRUE(page->rect().contains(r));
            }
        }
    }
}

// A page like the program's main one: large buttons with long captions, small ones, menus.
struct MainLikeRibbon
{
    // Declared first, so destroyed last: the menu goes before the ribbon, which owns the actions.
    // The list and the page pointer own nothing.
    TRibbon ribbon;
    QList<QAction *> actions;
    QMenu menu{QStringLiteral("Imports")};
    TRibbonPage *page = nullptr;

    QAction *action(const QString &text)
    {
        auto *a = new QAction(text, &ribbon);
        // A real icon makes the buttons' measured widths include icon space.
        QPixmap pm(32, 32);
        pm.fill(Qt::darkCyan);
        a->setIcon(QIcon(pm));
        actions.append(a);
        return a;
    }
    MainLikeRibbon()
    {
        // Builds seven groups. The tests compare against lists and counts of seven, and the order
        // matters because the last groups are reduced first.
        page = ribbon.addPage("Fonctions principales");
        TRibbonGroup *g = page->addGroup("Personnes");
        for (const char *t : {"Bénéficiaires", "Annuaire", "Artistes"})
            g->addLargeButton(action(t));
        g = page->addGroup("Base de données");
        for (const char *t : {"Contrats", "Titres", "Supports"})
            g->addLargeButton(action(t));
        g->addSmallButton(action("Projets"));
        g->addSmallButton(action("Campagnes publicitaires"));
        g = page->addGroup("Correspondances");
        // This "Titres" is a second action with the same text as the large button's; lookups tell
        // them apart by pointer.
        g->addButtonRow({action("Titres"), action("Supports")});
        g->addSmallButton(action("Pays"));
        g = page->addGroup("Imports");
        menu.addAction(action("Import de titres"));
        g->addMenuButton(&menu, true);
        for (const char *t : {"Liste des imports", "Import de ventes", "Liste des ventes"})
            g->addLargeButton(action(t));
        g = page->addGroup("Période");
        for (const char *t : {"Décomptes", "Ventes SPPF", "Tâches"})
            g->addLargeButton(action(t));
        g = page->addGroup("Système");
        g->addLargeButton(action("Configuration"));
        g->addSeparator();
        // Owned by the ribbon, unlike the "Imports" menu, which is a member.
        QMenu *windows = new QMenu(&ribbon);
        windows->addAction(action("Cascade"));
        g->addSplitButton(action("Onglets"), windows, false);
        g->addSeparator();
        g->addLargeButton(action("Quitter"));
        g = page->addGroup("Infos");
        for (const char *t : {"8.013", "15.18", "ROYALTIES_LABEL"})
            g->addInfoItem(action(t));
    }
    void resize(int width)
    {
        ribbon.resize(width, ribbon.sizeHint().height());
        ribbon.show();
        // The groups' reductions are settled by layout events, so callers can read reductions()
        // right after this returns.
        settle();
    }
    QList<Reduction> reductions() const
    {
        QList<Reduction> out;
        // Page order, so index i means the same group in every snapshot.
        for (TRibbonGroup *g : page->groups())
            out.append(g->reduction());
        return out;
    }
};

TEST(RibbonFit, GroupsGiveUpRoomStepByStepFromTheLast)
{
    MainLikeRibbon r;
    const int natural = r.page->sizeHint().width();
    r.resize(natural + 20);
    EXPECT_EQ(r.reductions(), QList<Reduction>(7, Reduction::None)) << "room enough: nothing reduced";
    EXPECT_FALSE(r.page->isScrollable());
    expectCaptionsWhole(r.page);

    // Narrower and narrower: captions always whole, commands always reachable, and the groups at
    // the end give up room first.
    int lastHeight = -1;
    QList<Reduction> previous = r.reductions();
    // The narrowest width tried: all groups collapsed plus 8 pixels. Below that the page would
    // have to scroll, which another test covers.
    int smallest = 8;
    for (TRibbonGroup *g : r.page->groups())
        smallest += g->widthAt(Reduction::Collapsed);
    // With natural 1000 and smallest 300, the widths run 990, 930 and so on down to 330; the next,
    // 270, ends the loop.
    for (int width = natural - 10; width >= smallest; width -= 60) {
        SCOPED_TRACE(width);
        r.resize(width);
        expectCaptionsWhole(r.page);
        expectEveryActionReachable(r.page);
        const QList<Reduction> now = r.reductions();
        // The int comparison relies on Reduction's values growing as groups get narrower.
        for (int i = 0; i < now.size(); ++i)
            EXPECT_GE(int(now[i]), int(previous[i])) << "a narrower window never enlarges a group";
        // A group gives up room at a step only once every group after it did, unless that step
        // would not have made the later group narrower.
        for (int i = 0; i < now.size(); ++i)
            for (int j = i + 1; j < now.size(); ++j) {
                TRibbonGroup *later = r.page->groups()[j];
                // Say group i is Wrapped and a later one still None. That passes if the later one
                // measures 80 pixels in both states, since wrapping gains nothing, but fails if
                // wrapping would bring it from 80 to 60.
                EXPECT_TRUE(now[j] >= now[i] || later->widthAt(now[i]) >= later->widthAt(now[j]))
                    << later->title().toStdString() << " before " << r.page->groups()[i]->title().toStdString();
            }
        previous = now;
        // The first pass has no height to compare with; -1 marks that.
        if (lastHeight >= 0) {
            EXPECT_EQ(r.page->height(), lastHeight) << "the ribbon keeps its height";
        }
        lastHeight = r.page->height();
    }
    EXPECT_TRUE(r.reductions().contains(Reduction::Collapsed));
    EXPECT_FALSE(r.page->isScrollable()) << "collapsed groups fit";

    // Wide again: everything back at full size.
    r.resize(natural + 20);
    EXPECT_EQ(r.reductions(), QList<Reduction>(7, Reduction::None));
}

TEST(RibbonFit, WrappedCaptionsBreakUnderTheIcon)
{
    TRibbon ribbon;
    QAction longOne("Vérifier les contraintes de base de données"), word("Configuration");
    TRibbonGroup *g = ribbon.addPage("p")->addGroup("g");
    QToolButton *b = g->addLargeButton(&longOne);
    QToolButton *w = g->addLargeButton(&word);
    // widthAt() answers for any reduction, not just the one in force, so widths can be compared
    // without laying the group out.
    const int full = g->widthAt(Reduction::None);
    g->setReduction(Reduction::Wrapped);
    EXPECT_EQ(b->text().count('\n'), 1);
    // The line break replaces one space, so joining the lines with a space must give back the
    // action's text.
    EXPECT_EQ(b->text().split('\n').join(' '), longOne.text()) << "same words, on two lines";
    EXPECT_EQ(w->text(), "Configuration") << "one word stays whole";
    EXPECT_LT(g->widthAt(Reduction::Wrapped), full);
    EXPECT_EQ(b->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    longOne.setText("Check the database constraints"); // a language switch keeps the wrapping
    EXPECT_EQ(b->text().split('\n').join(' '), longOne.text());
    EXPECT_EQ(b->text().count('\n'), 1);
    g->setReduction(Reduction::Small);
    EXPECT_EQ(b->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    EXPECT_EQ(b->text(), longOne.text()) << "a small button's caption is on one line";
    g->setReduction(Reduction::None);
    EXPECT_EQ(b->text(), longOne.text());
    EXPECT_EQ(b->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
}

TEST(RibbonFit, CollapsedGroupOpensItsItemsAndClosesAfterACommand)
{
    TRibbon ribbon;
    QAction a("Sauvegarde"), b("Restaurer une sauvegarde"), hidden("Caché");
    hidden.setVisible(false);
    TRibbonGroup *g = ribbon.addPage("p")->addGroup("Sauvegardes");
    g->addLargeButton(&a);
    g->addLargeButton(&b);
    g->addLargeButton(&hidden);
    // Room for the collapsed group only.
    ribbon.resize(g->widthAt(Reduction::Collapsed) + 6, ribbon.sizeHint().height());
    ribbon.show();
    settle();
    ASSERT_EQ(g->reduction(), Reduction::Collapsed);
    EXPECT_TRUE(g->collapsedButton()->isVisible());
    EXPECT_EQ(g->collapsedButton()->text().split('\n').join(' '), "Sauvegardes");
    EXPECT_EQ(shownButtonOf(&ribbon, &a), nullptr) << "the items are in the drop-down";
    // Hidden actions are left out and the order of adding is kept.
    EXPECT_EQ(g->visibleActions(), QList<QAction *>({&a, &b}));

    int runs = 0;
    QObject::connect(&b, &QAction::triggered, [&runs] { ++runs; });
    // Opens the drop-down by a click, the user's way, rather than through showPopup().
    g->collapsedButton()->click();
    settle();
    ASSERT_TRUE(g->popup() && g->popup()->isVisible());
    QToolButton *inPopup = shownButtonOf(g->popup(), &b);
    ASSERT_NE(inPopup, nullptr);
    EXPECT_EQ(inPopup->toolButtonStyle(), Qt::ToolButtonTextUnderIcon) << "the group at full size";
    EXPECT_EQ(inPopup->text(), "Restaurer une sauvegarde");
    EXPECT_EQ(shownButtonOf(g->popup(), &hidden), nullptr);
    inPopup->click();
    settle();
    // Closing the drop-down must neither swallow the click nor run the command twice.
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(g->popup()->isVisible()) << "a command closes the drop-down";
    EXPECT_EQ(shownButtonOf(&ribbon, &b), nullptr) << "the items went back into the collapsed group";

    // The full width is asked for while the group is still collapsed.
    ribbon.resize(g->widthAt(Reduction::None) + 20, ribbon.height());
    settle();
    EXPECT_EQ(g->reduction(), Reduction::None);
    EXPECT_FALSE(g->collapsedButton()->isVisible());
    EXPECT_NE(shownButtonOf(&ribbon, &b), nullptr);
}

TEST(RibbonFit, WhatStillOverflowsScrollsWithArrows)
{
    MainLikeRibbon r;
    r.resize(200);
    EXPECT_EQ(r.reductions(), QList<Reduction>(7, Reduction::Collapsed));
    ASSERT_TRUE(r.page->isScrollable());
    EXPECT_FALSE(r.page->scrollLeftButton()->isVisible()) << "at the start";
    EXPECT_TRUE(r.page->scrollRightButton()->isVisible());
    expectCaptionsWhole(r.page);
    // Scrolling to the end brings every group's button into the page, one after another.
    QSet<TRibbonGroup *> seen;
    // The cap makes a right arrow that does not disappear end in a failed check instead of an
    // endless loop.
    for (int step = 0; step < 50; ++step) {
        for (TRibbonGroup *g : r.page->groups()) {
            QToolButton *b = g->collapsedButton();
            const QRect rect(b->mapTo(r.page, QPoint(0, 0)), b->size());
            // Only a button wholly inside the page counts. The set ignores repeats, so reaching
            // seven proves that no scroll step jumps over a group.
            if (r.page->rect().contains(rect))
                seen.insert(g);
        }
        // Checked after the groups are recorded, so the final scroll position is counted too.
        if (!r.page->scrollRightButton()->isVisible())
            break;
        r.page->scrollRightButton()->click();
        settle();
    }
    EXPECT_EQ(seen.size(), 7);
    EXPECT_FALSE(r.page->scrollRightButton()->isVisible()) << "at the end";
    EXPECT_TRUE(r.page->scrollLeftButton()->isVisible());
    r.resize(r.page->sizeHint().width() + 10);
    EXPECT_FALSE(r.page->isScrollable());
    EXPECT_FALSE(r.page->scrollLeftButton()->isVisible());
    EXPECT_FALSE(r.page->scrollRightButton()->isVisible());
}

} // namespace
