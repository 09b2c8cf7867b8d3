#pragma once
// The preview of a laid-out report: one page at a time at the chosen zoom, printing through the
// print dialog, and export of the whole report to a PDF file.

#include "platform/report/ReportLayout.h"

#include <QDialog>

class QLabel;
class QComboBox;
class QPushButton;
class QScrollArea;

namespace ui {

class ReportPreview : public QDialog
{
    Q_OBJECT
public:
    ReportPreview(report::Layout layout, const QString &title, QWidget *parent = nullptr);

    const report::Layout &reportLayout() const { return m_layout; }
    int currentPage() const { return m_page; } // from 0
    void showPage(int page);
    void exportPdf(const QString &path) const;

    QPushButton *bFirst = nullptr, *bPrev = nullptr, *bNext = nullptr, *bLast = nullptr;
    QPushButton *bPrint = nullptr, *bPdf = nullptr, *bClose = nullptr;
    QComboBox *cbZoom = nullptr;
    QLabel *lPage = nullptr;

private:
    void print();
    void askPdf();
    void repaintPage();

    report::Layout m_layout;
    QString m_title;
    int m_page = 0;
    QLabel *m_image = nullptr;
    QScrollArea *m_scroll = nullptr;
};

// Opens the preview, owned by `parent` and freed when it closes.
ReportPreview *showReportPreview(report::Layout layout, const QString &title, QWidget *parent);

} // namespace ui
