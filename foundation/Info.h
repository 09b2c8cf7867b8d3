#pragma once
// Info: the splash window shown during start-up, with one line per progress message.

#include <QString>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QProgressBar;

class TFInfo : public QWidget
{
    Q_OBJECT
public:
    explicit TFInfo(QWidget *parent = nullptr);

    void NewInfo(const QString &text) { UpdateInfo(text); }
    void UpdateInfo(const QString &text);
    void SetProgress(int position);
    void setVersion(const QString &text);
    void setDbName(const QString &text);

    QString LastInfo;
    QLabel *LProgName;
    QLabel *LVersion;
    QLabel *LDbName;
    QLabel *LCopyright;
    QPlainTextEdit *m;
    QLabel *Label1;
    QProgressBar *pb;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The splash window while start-up runs, nullptr otherwise.
extern TFInfo *FInfo;

// A progress message on the splash window; dropped when there is none.
void ProgressInfo(const QString &text);
