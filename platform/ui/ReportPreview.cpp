/*
 * Keeps a report's layout and turns one page of it into an image on demand. The navigation buttons
 * go through showPage(), which clamps the page number, updates the buttons and calls
 * repaintPage(); a zoom change calls repaintPage() directly and so keeps the page. Printing and
 * PDF export work from the whole layout, whatever page and zoom are on view.
 */
#include "platform/ui/ReportPreview.h"

#include "platform/error/Error.h"
#include "platform/messages/Messages.h"
#include "platform/report/ReportRender.h"

#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace ui {

namespace {

// Screen dots per inch at 100 %.
constexpr double kScreenDpi = 96;

} // namespace

ReportPreview::ReportPreview(report::Layout layout, const QString &title, QWidget *parent)
    : QDialog(parent), m_layout(std::move(layout)), m_title(title)
{
    setWindowTitle(title);
    auto *bar = new QHBoxLayout;
    bFirst = new QPushButton(QStringLiteral("|<"), this);
    bPrev = new QPushButton(QStringLiteral("<"), this);
    lPage = new QLabel(this);
    bNext = new QPushButton(QStringLiteral(">"), this);
    bLast = new QPushButton(QStringLiteral(">|"), this);
    cbZoom = new QComboBox(this);
    for (int zoom : {50, 75, 100, 125, 150, 200})
        cbZoom->addItem(QStringLiteral("%1 %").arg(zoom), zoom);
    // Index 2 is 100 %. It is set before the combo's signal is connected, so the first painting
    // waits for the showPage(0) that ends the constructor, when the widgets it touches exist.
    cbZoom->setCurrentIndex(2);
    bPrint = new QPushButton(QStringLiteral("Imprimer..."), this);
    bPdf = new QPushButton(QStringLiteral("Exporter en PDF..."), this);
    bClose = new QPushButton(QStringLiteral("Fermer"), this);
    for (QWidget *w : std::initializer_list<QWidget *>{bFirst, bPrev, lPage, bNext, bLast, cbZoom})
        bar->addWidget(w);
    bar->addStretch();
    for (QWidget *w : std::initializer_list<QWidget *>{bPrint, bPdf, bClose})
        bar->addWidget(w);

    m_image = new QLabel;
    m_image->setAlignment(Qt::AlignCenter);
    m_scroll = new QScrollArea(this);
    m_scroll->setWidget(m_image);
    // The label grows to fill the view, which keeps a page smaller than the view centred.
    m_scroll->setWidgetResizable(true);
    m_scroll->setBackgroundRole(QPalette::Dark);

    auto *main = new QVBoxLayout(this);
    main->addLayout(bar);
    main->addWidget(m_scroll, 1);

    connect(bFirst, &QPushButton::clicked, this, [this] { showPage(0); });
    connect(bPrev, &QPushButton::clicked, this, [this] { showPage(m_page - 1); });
    connect(bNext, &QPushButton::clicked, this, [this] { showPage(m_page + 1); });
    connect(bLast, &QPushButton::clicked, this, [this] { showPage(int(m_layout.pages.size()) - 1); });
    connect(cbZoom, &QComboBox::currentIndexChanged, this, [this] { repaintPage(); });
    connect(bPrint, &QPushButton::clicked, this, [this] { print(); });
    connect(bPdf, &QPushButton::clicked, this, [this] { askPdf(); });
    connect(bClose, &QPushButton::clicked, this, &QDialog::close);
    resize(1000, 800);
    showPage(0);
}

void ReportPreview::showPage(int page)
{
    // With 5 pages, a request for page 7 gives 4 and -1 gives 0. Without pages the upper bound is
    // held at 0, because clamp needs a range that is not reversed.
    m_page = std::clamp(page, 0, std::max(0, int(m_layout.pages.size()) - 1));
    lPage->setText(QStringLiteral("Page %1 / %2").arg(m_layout.pages.empty() ? 0 : m_page + 1).arg(m_layout.pages.size()));
    bFirst->setEnabled(m_page > 0);
    bPrev->setEnabled(m_page > 0);
    bNext->setEnabled(m_page + 1 < int(m_layout.pages.size()));
    bLast->setEnabled(m_page + 1 < int(m_layout.pages.size()));
    repaintPage();
}

void ReportPreview::repaintPage()
{
    // Only the page on view is painted; the others stay in the layout.
    if (m_layout.pages.empty()) {
        m_image->clear();
        return;
    }
    // At 150 % on a screen with a pixel ratio of 2 this is 96 * 1.5 * 2 = 288 dots per inch.
    const double dpi = kScreenDpi * cbZoom->currentData().toInt() / 100.0 * devicePixelRatioF();
    QImage image = report::pageImage(m_layout, m_page, dpi);
    // The image must know its ratio, or the label would show it twice as large on such a screen.
    image.setDevicePixelRatio(devicePixelRatioF());
    m_image->setPixmap(QPixmap::fromImage(image));
}

// An exception from the writer passes to the caller; askPdf() turns it into a message.
void ReportPreview::exportPdf(const QString &path) const
{
    report::writePdf(m_layout, path, m_title);
}

void ReportPreview::print()
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(m_title);
    // The painter's origin is then the corner of the paper, not that of the printable area.
    printer.setFullPage(true);
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    try {
        report::render(m_layout, printer);
    } catch (const std::exception &e) {
        ui::ShowError(tarsel::errorText(e));
    }
}

void ReportPreview::askPdf()
{
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Exporter en PDF"), m_title + QStringLiteral(".pdf"),
                                                      QStringLiteral("PDF (*.pdf)"));
    // An empty path means that the file dialog was cancelled.
    if (path.isEmpty())
        return;
    try {
        exportPdf(path);
    } catch (const std::exception &e) {
        ui::ShowError(tarsel::errorText(e));
    }
}

ReportPreview *showReportPreview(report::Layout layout, const QString &title, QWidget *parent)
{
    auto *preview = new ReportPreview(std::move(layout), title, parent);
    // The returned pointer dangles once the user has closed the window, so a caller that keeps it
    // must watch for its destruction.
    preview->setAttribute(Qt::WA_DeleteOnClose);
    preview->show();
    return preview;
}

} // namespace ui
