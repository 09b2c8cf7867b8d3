/*
 * Turns pages already laid out in millimetres into painter calls, for a paged device, a PDF file
 * or an image. The PDF path sets up a writer and goes through the paged loop, while the image path
 * makes its own painter; both end in the same page painting, so they differ only in dots per
 * millimetre. No position is computed here beyond that scaling and the text inset.
 */
#include "platform/report/ReportRender.h"

#include "platform/error/Error.h"

#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>

namespace report {

namespace {

// The width of a framed text's rectangle.
constexpr double kFrameMm = 0.2;

} // namespace

// Keeps a reference to the layout, so the layout must outlive the painter.
PagePainter::PagePainter(const Layout &layout) : m_layout(layout)
{
    // Both font lists grow in step with the styles, so a text's style number indexes all three.
    for (const Style &s : layout.styles) {
        m_fonts.push_back(fontOf(s));
        m_boldFonts.push_back(fontOf(s));
        m_boldFonts.back().setBold(true);
    }
}

void PagePainter::paint(QPainter &painter, const LaidPage &page, double dotsPerMmX, double dotsPerMmY) const
{
    auto toDevice = [&](const QRectF &r) {
        return QRectF(r.x() * dotsPerMmX, r.y() * dotsPerMmY, r.width() * dotsPerMmX, r.height() * dotsPerMmY);
    };
    QPen pen(Qt::black);
    // No real width is negative, so the first request always sets the pen.
    double penMm = -1;
    auto setPenWidth = [&](double mm) {
        if (mm != penMm) {
            penMm = mm;
            pen.setWidthF(mm * dotsPerMmX);
            painter.setPen(pen);
        }
    };
    // Pictures go first, so that fills, frames, texts and lines lie over them.
    for (const LaidPicture &p : page.pictures)
        painter.drawImage(toDevice(p.rect), *p.image);
    int current = -1;
    for (const LaidText &t : page.texts) {
        const Style &s = m_layout.styles[size_t(t.style)];
        const QRectF box = toDevice(t.rect);
        // The fill comes before the frame, which it would otherwise cover. An empty text still
        // gets both, as the way out for it comes later.
        if (s.fill.isValid())
            painter.fillRect(box, s.fill);
        if (s.frame) {
            setPenWidth(kFrameMm);
            painter.drawRect(box);
        }
        if (t.text.isEmpty())
            continue;
        if (t.style != current) {
            current = t.style;
            painter.setFont(m_fonts[size_t(t.style)]);
        }
        // Letters take the pen's colour, so a pen must be set even without a frame. Doing it
        // before save() keeps penMm true after restore().
        setPenWidth(kFrameMm);
        if (!t.runs.empty()) {
            // Like a plain text, one that does not wrap is cut at its box.
            painter.save();
            if (!s.wrap)
                painter.setClipRect(box);
            // Each run already has its place and baseline from the layout, so alignment and
            // wrapping play no part here.
            for (const LaidRun &r : t.runs) {
                painter.setFont(r.bold ? m_boldFonts[size_t(t.style)] : m_fonts[size_t(t.style)]);
                painter.drawText(QPointF(r.rect.left() * dotsPerMmX, r.baseline * dotsPerMmY), r.text);
            }
            painter.restore();
            // The runs changed fonts behind this variable's back; -1 makes the next text set its
            // own.
            current = -1;
            continue;
        }
        const double inset = kTextInsetMm * dotsPerMmX;
        // A wrapping text was measured at the PDF writer's resolution: at another one (the preview,
        // a printer) its lines may take a little more room, which then prints past its box.
        painter.drawText(box.adjusted(inset, 0, -inset, 0), int(s.align) | (s.wrap ? Qt::TextWordWrap | Qt::TextDontClip : 0), t.text);
    }
    // Lines come last, so no text's fill can hide them.
    for (const LaidLine &l : page.lines) {
        setPenWidth(l.width);
        painter.drawLine(QLineF(l.line.x1() * dotsPerMmX, l.line.y1() * dotsPerMmY, l.line.x2() * dotsPerMmX,
                                l.line.y2() * dotsPerMmY));
    }
}

QPageLayout pageLayoutOf(const LaidPage &page)
{
    QPageLayout layout(QPageSize(QPageSize::A4), page.orientation, QMarginsF(), QPageLayout::Millimeter);
    // Full page mode puts the origin at the sheet's corner, where the layout measures from.
    layout.setMode(QPageLayout::FullPageMode);
    return layout;
}

void render(const Layout &layout, QPagedPaintDevice &device)
{
    if (layout.pages.empty())
        return;
    const PagePainter pages(layout);
    // The first page's orientation must be set before begin(), which opens that page.
    device.setPageLayout(pageLayoutOf(layout.pages.front()));
    QPainter painter;
    if (!painter.begin(&device))
        throw tarsel::Error(QStringLiteral("Impossible de commencer l'impression de l'état."));
    for (size_t i = 0; i < layout.pages.size(); ++i) {
        if (i > 0) {
            // A new layout applies from the next page on, so it has to precede newPage().
            device.setPageLayout(pageLayoutOf(layout.pages[i]));
            device.newPage();
        }
        // Dots per inch over 25.4 gives dots per millimetre: 1200 dpi is about 47.24.
        pages.paint(painter, layout.pages[i], device.logicalDpiX() / 25.4, device.logicalDpiY() / 25.4);
    }
    painter.end();
}

void writePdf(const Layout &layout, const QString &path, const QString &title)
{
    QPdfWriter writer(path);
    writer.setTitle(title);
    writer.setCreator(QStringLiteral("Tarsel " TARSEL_VERSION));
    try {
        render(layout, writer);
    } catch (const tarsel::Error &) {
        // The writer's only reason to refuse is its file: say which.
        throw tarsel::Error(QStringLiteral("Le fichier PDF \"%1\" ne peut pas être écrit.").arg(path));
    }
}

QImage pageImage(const Layout &layout, int page, double dpi)
{
    // A page number out of range, negative ones included, throws std::out_of_range.
    const LaidPage &p = layout.pages.at(size_t(page));
    const double dotsPerMm = dpi / 25.4;
    // Adding 0.5 rounds to the nearest pixel: 210 mm at 96 dpi is 793.7, so 794.
    QImage image(QSize(int(p.size.width() * dotsPerMm + 0.5), int(p.size.height() * dotsPerMm + 0.5)), QImage::Format_RGB32);
    // Set before the painter starts, so that fonts sized in points follow the dpi too.
    image.setDotsPerMeterX(int(dotsPerMm * 1000 + 0.5));
    image.setDotsPerMeterY(int(dotsPerMm * 1000 + 0.5));
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    PagePainter(layout).paint(painter, p, dotsPerMm, dotsPerMm);
    return image;
}

} // namespace report
