/*
 * Draws a frameless start-up window that shows progress messages, the version and the database
 * name. Code elsewhere reports through ProgressInfo, which forwards to the window held in FInfo
 * when there is one. The window refreshes itself inside each update, because the caller may be
 * busy and not returning to the event loop.
 */
#include "foundation/Info.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

TFInfo *FInfo = nullptr;

void ProgressInfo(const QString &text)
{
    // Without a window the text is dropped, so callers can report progress in a headless run.
    if (FInfo)
        FInfo->NewInfo(text);
}

TFInfo::TFInfo(QWidget *parent) : QWidget(parent, Qt::FramelessWindowHint | Qt::SplashScreen)
{
    setWindowTitle(QStringLiteral("Information"));
    setFixedSize(612, 428);
    auto *layout = new QVBoxLayout(this);
    LProgName = new QLabel(QStringLiteral("Tarsel"), this);
    QFont big(QStringLiteral("DejaVu Sans"));
    big.setPixelSize(40);
    big.setBold(true);
    LProgName->setFont(big);
    LVersion = new QLabel(this);
    LVersion->setAlignment(Qt::AlignRight);
    LDbName = new QLabel(this);
    LCopyright = new QLabel(QStringLiteral("© Brell. Tous droits réservés."), this);
    LCopyright->setWordWrap(true);
    m = new QPlainTextEdit(this);
    m->setReadOnly(true);
    m->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Label1 = new QLabel(this);
    Label1->hide();
    pb = new QProgressBar(this);
    pb->setRange(0, 100);
    pb->hide();
    layout->addWidget(LProgName);
    layout->addWidget(LVersion);
    layout->addWidget(LDbName);
    layout->addWidget(m, 1);
    layout->addWidget(Label1);
    layout->addWidget(pb);
    layout->addWidget(LCopyright);
    // Centres by subtracting the window's own middle: on a 1920 x 1080 screen at the origin, (959,
    // 539) minus (305, 213) puts the corner at (654, 326).
    if (QScreen *s = QGuiApplication::primaryScreen())
        move(s->geometry().center() - rect().center());
}

void TFInfo::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, Qt::white);
    g.setColorAt(1, QColor(126, 233, 155));
    p.fillRect(rect(), g);
}

void TFInfo::UpdateInfo(const QString &text)
{
    LastInfo = text;
    m->appendPlainText(text);
    Label1->setText(text);
    // Runs all pending events, not just painting, so other handlers can execute before this call
    // returns.
    QCoreApplication::processEvents();
}

void TFInfo::SetProgress(int position)
{
    // QProgressBar ignores values outside the 0 to 100 range set in the constructor.
    pb->setValue(position);
    pb->repaint();
}

void TFInfo::setVersion(const QString &text)
{
    LVersion->setText(text);
    LVersion->repaint();
}

void TFInfo::setDbName(const QString &text)
{
    LDbName->setText(text);
    LDbName->repaint();
}
