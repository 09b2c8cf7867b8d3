// A record window's size and position kept per window in the registry: the round trip for a window
// and for an MDI child, a key without a placement, and a stored rectangle outside the MDI area.

#include "platform/registry/Registry.h"
#include "platform/registry/WindowPlacement.h"
#include "platform/ui/WindowPlacement.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTemporaryDir>

namespace {

class Placement : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        registry::setRootFolder(dir.path());
    }
    void TearDown() override { registry::setRootFolder(QString()); }
    QTemporaryDir dir;
    const QString key = QStringLiteral("Software\\Brell\\Tarsel\\FFicheContrat");
};

} // namespace

TEST_F(Placement, RegistryValuesRoundTripPerWindow)
{
    EXPECT_FALSE(registry::ReadWindowPlacement(key));
    const registry::WindowPlacement p{QRect(-20, 35, 800, 600), true};
    ASSERT_TRUE(registry::WriteWindowPlacement(key, p));
    EXPECT_EQ(registry::ReadWindowPlacement(key), p);
    EXPECT_EQ(registry::TRegistry(key).readInteger("Width"), 800);
    EXPECT_FALSE(registry::ReadWindowPlacement(key + "2")); // another window's key holds nothing

    registry::TRegistry(key).writeInteger("Width", 0); // a damaged value is no placement
    EXPECT_FALSE(registry::ReadWindowPlacement(key));
}

TEST_F(Placement, MdiChildComesBackWhereItWasClosed)
{
    QMdiArea area;
    area.resize(1200, 900);
    area.show();
    auto *w = new QWidget;
    QMdiSubWindow *sub = area.addSubWindow(w);
    sub->setGeometry(40, 60, 500, 400);
    w->show();
    EXPECT_FALSE(ui::RestoreWindowPlacement(w, key)); // nothing stored yet: the window keeps its place
    EXPECT_EQ(sub->geometry(), QRect(40, 60, 500, 400));

    ui::TrackWindowPlacement(w, key);
    sub->setGeometry(100, 120, 640, 480);
    sub->close(); // stores
    QApplication::processEvents();
    EXPECT_EQ(registry::ReadWindowPlacement(key)->geometry, QRect(100, 120, 640, 480));

    auto *again = new QWidget;
    QMdiSubWindow *sub2 = area.addSubWindow(again);
    again->show();
    ui::TrackWindowPlacement(again, key);
    EXPECT_EQ(sub2->geometry(), QRect(100, 120, 640, 480));
}

TEST_F(Placement, RectangleOutsideTheAreaIsBroughtBackWithItsSize)
{
    QMdiArea area;
    area.resize(1000, 700);
    area.show();
    registry::WriteWindowPlacement(key, {QRect(5000, 4000, 300, 200), false});
    auto *w = new QWidget;
    QMdiSubWindow *sub = area.addSubWindow(w);
    w->show();
    ASSERT_TRUE(ui::RestoreWindowPlacement(w, key));
    EXPECT_EQ(sub->size(), QSize(300, 200));
    EXPECT_TRUE(area.viewport()->rect().intersects(sub->geometry()));
}
