#pragma once
// Painting of a laid-out report: on a paged device (PDF writer or printer) page after page, each in
// its own orientation, or one page on an image (the preview). Nothing painted is kept: a page is
// handed to the device as soon as it is drawn.

#include "platform/report/ReportLayout.h"

#include <QFont>
#include <QImage>

class QPagedPaintDevice;
class QPainter;

namespace report {

// Paints the pages of one layout: the fonts of its styles are made once.
class PagePainter
{
public:
    explicit PagePainter(const Layout &layout);
    // The painter's origin is the sheet's top-left corner; dotsPerMm device pixels a millimetre.
    void paint(QPainter &painter, const LaidPage &page, double dotsPerMmX, double dotsPerMmY) const;

private:
    const Layout &m_layout;
    std::vector<QFont> m_fonts, m_boldFonts; // per style; the bold ones for bold runs
};

// The device's page layout for a laid page: A4 in its orientation, no margins (the layout holds them).
QPageLayout pageLayoutOf(const LaidPage &page);

// Every page on the device (a QPdfWriter, or a QPrinter in full-page mode). Throws when the device
// refuses to start (a PDF file that cannot be written).
void render(const Layout &layout, QPagedPaintDevice &device);

// The layout as a PDF file; `title` is the document's title.
void writePdf(const Layout &layout, const QString &path, const QString &title = QString());

// One page (from 0) on a white image at `dpi` dots per inch.
QImage pageImage(const Layout &layout, int page, double dpi);

} // namespace report
