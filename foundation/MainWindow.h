#pragma once
// MainWindow: TFMain, the maximised main window whose child windows live in its MDI area.

#include <QMainWindow>

class QMdiArea;

class TFMain : public QMainWindow
{
    Q_OBJECT
public:
    explicit TFMain(QWidget *parent = nullptr);
    QMdiArea *MdiArea;
};

extern TFMain *FMain;
