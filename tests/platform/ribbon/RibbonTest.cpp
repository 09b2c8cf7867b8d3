// The ribbon's buttons follow their actions: text, visibility; groups and pages hide with them.
#include "platform/ui/Ribbon.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QToolButton>

using ui::TRibbon;
using ui::TRibbonGroup;

namespace {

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
    EXPECT_TRUE(g->isVisible());
    small1.setVisible(false);
    small2.setVisible(false);
    EXPECT_FALSE(g->isVisible()) << "a group of hidden items hides";
    EXPECT_EQ(g->visibleItemCount(), 0);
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
        actions.append(new QAction(QString("a%1").arg(i), &ribbon));
        g->addSmallButton(actions.last());
    }
    ribbon.show();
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
    EXPECT_EQ(x(3), x(0));
}

TEST(Ribbon, PagesMenusAndQuickAccess)
{
    TRibbon ribbon;
    ribbon.addPage("Un");
    ribbon.addPage("Deux");
    ribbon.setCurrentIndex(1);
    ribbon.setPageVisible(1, false);
    EXPECT_EQ(ribbon.currentIndex(), 0) << "a hidden current page gives way to a visible one";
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

} // namespace
