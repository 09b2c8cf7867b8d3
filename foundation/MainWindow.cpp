#include "foundation/MainWindow.h"

#include "foundation/Globals.h"

#include <QMdiArea>

TFMain *FMain = nullptr;

TFMain::TFMain(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("FMain"));
    setWindowTitle(QStringLiteral("Tarsel ") + FullVersion);
    MdiArea = new QMdiArea(this);
    MdiArea->setViewMode(QMdiArea::SubWindowView);
    setCentralWidget(MdiArea);
    setWindowState(windowState() | Qt::WindowMaximized);
}
