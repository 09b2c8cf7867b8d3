// The band report layer against a bare QPdfWriter loop. Three ways to the same PDF pages: the layout
// pass alone (no painting), the layout and its rendering to PDF, and a hand-written loop that breaks
// the same lines into the same pages and draws the same texts and lines straight away. Each round
// runs the three one after the other (in a turning order), so their ratios hold on a shared machine
// whose speed drifts; the table shows the medians of the rounds.
//
// Peak memory: the resident high-water mark over one 2,000-page run (VmHWM after resetting it),
// beside the process before the run; the layout keeps its model of every page until the PDF is
// written, never a painted page.

#include "bench/support/BenchSupport.h"
#include "platform/report/ReportLayout.h"
#include "platform/report/ReportRender.h"

#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

using namespace report;

namespace {

// Lays out one sales report in two independent ways from the same table: salesReport describes it
// as bands for the layout engine, while barePdf places each text and line itself. Both take their
// geometry, in millimetres, from these constants. main first compares the page, text and line
// counts of the two and stops if they differ, then times them in rounds and finally measures
// memory. A change to the bands in salesReport therefore has to be repeated in barePdf, and the
// counts reveal only differences in number, not in position.
constexpr double kMargin = 10, kHeaderH = 12, kFooterH = 8, kHeadingH = 6, kGroupH = 7, kRowH = 5;
constexpr int kPerGroup = 20;
// Left edges relative to the margin. With the widths below, the last column ends at 150 + 40 =
// 190, the width of an A4 page less two margins of 10.
const double kColumns[] = {0, 15, 95, 125, 150}; // line, title, date, quantity, amount
const double kWidths[] = {15, 80, 30, 25, 40};

// Sales lines: groups of kPerGroup lines.
std::shared_ptr<Table> salesLines(int rows, int seed)
{
    auto t = std::make_shared<Table>();
    // The order is a contract with barePdf, which reads the cells by index (4 for the amount, 5
    // for the group), while the report reads them by name.
    t->columns = {QStringLiteral("line"), QStringLiteral("titre"), QStringLiteral("date"), QStringLiteral("qte"),
                  QStringLiteral("montant"), QStringLiteral("grp")};
    t->rows.reserve(size_t(rows));
    for (int i = 0; i < rows; ++i)
        t->rows.push_back({i + 1, QStringLiteral("Titre numéro %1").arg((i * 7 + seed) % 5000),
                           QStringLiteral("%1/%2/2024").arg(1 + i % 28, 2, 10, QChar(u'0')).arg(1 + i % 12, 2, 10, QChar(u'0')),
                           i % 17, (i % 1000) / 7.0, i / kPerGroup});
    return t;
}

// Shared by both ways of drawing, so that amounts and sums are formatted alike. A zero gives
// "0.00", never an empty text, which would upset the comparison of counts.
QString money(double v)
{
    return QString::number(v, 'f', 2);
}

// A text computed from the context, for values that depend on the row, the page or a sum. x counts
// from the left margin and y from the top of the band; style is an index into the report's styles.
Text at(double x, double w, double h, TextFn f, int style = 0)
{
    return {QRectF(x, 0, w, h), QString(), std::move(f), style};
}

// The counterpart of at() for constant text: the string is filled in and the function left empty.
Text fixed(double x, double w, double h, const QString &s, int style = 0)
{
    return {QRectF(x, 0, w, h), s, {}, style};
}

// Only describes the report; no page exists until layOut() runs on the result. The table is shared
// through its pointer, not copied, so building a report inside a timed section does not duplicate
// the rows.
Report salesReport(std::shared_ptr<Table> lines)
{
    Report r;
    Style bold;
    bold.bold = true;
    Style right;
    right.align = Qt::AlignRight | Qt::AlignVCenter;
    // The position is the style number used below: 0 plain, 1 bold, 2 right-aligned.
    r.styles = {Style{}, bold, right};
    Page p;
    p.pageHeader.height = kHeaderH;
    p.pageHeader.texts = {fixed(0, 120, 8, QStringLiteral("Relevé des ventes"), 1)};
    p.pageHeader.lines = {{QLineF(0, 10, 190, 10), 0.3}};
    p.pageFooter.height = kFooterH;
    // Both footer texts are functions because the page number and the page's sum are not known
    // when the report is described.
    p.pageFooter.texts = {at(0, 60, 6, [](const Context &c) { return QStringLiteral("Page %1 / %2").arg(c.page()).arg(c.totalPages()); }),
                          at(120, 70, 6, [](const Context &c) { return money(c.pageSum(QStringLiteral("montant"))); }, 2)};
    DataBand d;
    d.data = std::move(lines);
    d.header.height = kHeadingH;
    const char *headings[] = {"N°", "Titre", "Date", "Qté", "Montant"};
    for (int i = 0; i < 5; ++i)
        d.header.texts.push_back(fixed(kColumns[i], kWidths[i], kHeadingH, QString::fromUtf8(headings[i]), 1));
    d.header.lines = {{QLineF(0, kHeadingH, 190, kHeadingH), 0.2}};
    Group g;
    g.column = QStringLiteral("grp");
    g.header.height = kGroupH;
    g.header.texts = {at(0, 100, kGroupH, [](const Context &c) { return QStringLiteral("Groupe %1").arg(c.value(QStringLiteral("grp")).toInt()); }, 1)};
    g.header.lines = {{QLineF(0, kGroupH, 190, kGroupH), 0.2}};
    g.footer.height = kGroupH;
    g.footer.texts = {fixed(95, 55, kGroupH, QStringLiteral("Total groupe"), 1),
                      at(150, 40, kGroupH, [](const Context &c) { return money(c.groupSum(QStringLiteral("montant"))); }, 2)};
    g.footer.lines = {{QLineF(95, 0, 190, 0), 0.2}};
    d.groups.push_back(g);
    d.row.height = kRowH;
    d.row.texts = {at(kColumns[0], kWidths[0], kRowH, [](const Context &c) { return c.value(QStringLiteral("line")).toString(); }),
                   at(kColumns[1], kWidths[1], kRowH, [](const Context &c) { return c.value(QStringLiteral("titre")).toString(); }),
                   at(kColumns[2], kWidths[2], kRowH, [](const Context &c) { return c.value(QStringLiteral("date")).toString(); }),
                   at(kColumns[3], kWidths[3], kRowH, [](const Context &c) { return c.value(QStringLiteral("qte")).toString(); }, 2),
                   at(kColumns[4], kWidths[4], kRowH, [](const Context &c) { return money(c.value(QStringLiteral("montant")).toDouble()); }, 2)};
    // One declared sum feeds both the page footer and the group footer, which ask for it by this
    // name through pageSum and groupSum.
    d.sums.push_back({QStringLiteral("montant"), [](const Context &c) { return c.value(QStringLiteral("montant")).toDouble(); }});
    p.body.parts.push_back(d);
    r.pages.push_back(p);
    return r;
}

// What a drawing pass put on paper, to check that the bare loop matches the layout.
struct Drawn
{
    qint64 pages = 0, texts = 0, lines = 0;
};

// Empty texts are left out, so the figure stands for texts that put something on paper; barePdf
// adds one for each text it draws.
Drawn countOf(const Layout &l)
{
    Drawn d;
    d.pages = qint64(l.pages.size());
    for (const LaidPage &p : l.pages) {
        for (const LaidText &t : p.texts)
            d.texts += t.text.isEmpty() ? 0 : 1;
        d.lines += qint64(p.lines.size());
    }
    return d;
}

// The same pages without the layer: page breaking, group breaks, headings and sums by hand, each
// text drawn as soon as its place is known. totalPages comes from the layout (a hand-written loop
// would count its pages in an arithmetic pre-pass).
Drawn barePdf(const Table &lines, int totalPages, const QString &path)
{
    QPdfWriter w(path);
    // Zero margins put the origin at the corner of the paper, so kMargin has to be added by hand
    // to each position. The layout is set before the painter starts, so that it holds from the
    // first page.
    w.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(), QPageLayout::Millimeter,
                                QMarginsF()));
    QPainter p(&w);
    // Device units per millimetre: at 1200 dpi, 1200 / 25.4 is about 47.2.
    const double k = w.logicalDpiX() / 25.4;
    QFont plain(QStringLiteral("Arial")), bold(QStringLiteral("Arial"));
    plain.setPointSizeF(9);
    bold.setPointSizeF(9);
    bold.setBold(true);
    QPen pen(Qt::black);
    Drawn d;
    const double inset = 0.8 * k;
    // The last font is remembered by address, which works because callers pass only plain or bold,
    // both alive for the whole function. A temporary font passed here would break the comparison.
    const QFont *font = nullptr;
    // No line has a negative width, so the first one is sure to set the pen.
    double penWidth = -1;
    auto text = [&](double x, double y, double w, double h, const QString &s, const QFont &f, int align) {
        if (font != &f) {
            font = &f;
            p.setFont(f);
        }
        p.drawText(QRectF(x * k + inset, y * k, w * k - 2 * inset, h * k), align, s);
        ++d.texts;
    };
    auto line = [&](double x1, double y1, double x2, double y2, double width) {
        if (width != penWidth) {
            penWidth = width;
            pen.setWidthF(width * k);
            p.setPen(pen);
        }
        p.drawLine(QLineF(x1 * k, y1 * k, x2 * k, y2 * k));
        ++d.lines;
    };
    const int left = Qt::AlignLeft | Qt::AlignVCenter, right = Qt::AlignRight | Qt::AlignVCenter;
    // The body runs from 10 + 12 = 22 mm to 297 - 10 - 8 = 279 mm.
    const double top = kMargin + kHeaderH, bottom = 297 - kMargin - kFooterH;
    double y = top, pageSum = 0, groupSum = 0;
    bool empty = true;
    const char *headings[] = {"N°", "Titre", "Date", "Qté", "Montant"};
    auto heading = [&] {
        for (int i = 0; i < 5; ++i)
            text(kMargin + kColumns[i], y, kWidths[i], kHeadingH, QString::fromUtf8(headings[i]), bold, left);
        line(kMargin, y + kHeadingH, kMargin + 190, y + kHeadingH, 0.2);
        y += kHeadingH;
    };
    // Drawn when a page is finished, not when it starts, because the footer prints the sum of its
    // rows. d.pages still counts only the finished pages, hence + 1 for the current one.
    auto pageBands = [&] {
        text(kMargin, kMargin, 120, 8, QStringLiteral("Relevé des ventes"), bold, left);
        line(kMargin, kMargin + 10, kMargin + 190, kMargin + 10, 0.3);
        const double fy = 297 - kMargin - kFooterH;
        text(kMargin, fy, 60, 6, QStringLiteral("Page %1 / %2").arg(d.pages + 1).arg(totalPages), plain, left);
        text(kMargin + 120, fy, 70, 6, money(pageSum), plain, right);
    };
    // The bands must come before w.newPage(), which sends later drawing to the next sheet, and
    // before pageSum is cleared. groupSum is left alone, since a group may continue over the
    // break.
    auto newPage = [&] {
        pageBands();
        w.newPage();
        ++d.pages;
        pageSum = 0;
        y = top;
        heading();
        empty = true;
    };
    // Breaks the page if h does not fit. A page with only its column headings is never broken, so
    // a band too tall for any page cannot cause endless blank ones. The small tolerance lets a
    // band end exactly at the bottom despite rounding. On page one, two full groups and the third
    // group's header end at 263 mm; three rows reach 278, and the fourth would need 283 > 279, so
    // it moves on.
    auto room = [&](double h) {
        if (!empty && y + h > bottom + 1e-9)
            newPage();
    };
    auto groupFooter = [&] {
        room(kGroupH);
        line(kMargin + 95, y, kMargin + 190, y, 0.2);
        text(kMargin + 95, y, 55, kGroupH, QStringLiteral("Total groupe"), bold, left);
        text(kMargin + 150, y, 40, kGroupH, money(groupSum), plain, right);
        y += kGroupH;
        empty = false;
    };
    room(kHeadingH + kRowH);
    heading();
    empty = false;
    // Group numbers start at 0, so -1 means that no group is open yet and no footer is due. Rows
    // of one group must be adjacent, because a change of number is what closes it.
    int prevGroup = -1;
    for (const QVariantList &r : lines.rows) {
        const int g = r[5].toInt();
        if (g != prevGroup) {
            if (prevGroup >= 0)
                groupFooter();
            groupSum = 0;
            // Asks for the group header and one row together, so a header is not left alone at the
            // foot of a page. At y = 268 the header would fit, but 268 + 12 = 280 exceeds 279 and
            // both go to the next page.
            room(kGroupH + kRowH);
            text(kMargin, y, 100, kGroupH, QStringLiteral("Groupe %1").arg(g), bold, left);
            line(kMargin, y + kGroupH, kMargin + 190, y + kGroupH, 0.2);
            y += kGroupH;
            empty = false;
            prevGroup = g;
        }
        // Must come before the amount is added to pageSum: a break here prints the old page's
        // footer, which should not include a row that lands on the new page.
        room(kRowH);
        const double amount = r[4].toDouble();
        text(kMargin + kColumns[0], y, kWidths[0], kRowH, r[0].toString(), plain, left);
        text(kMargin + kColumns[1], y, kWidths[1], kRowH, r[1].toString(), plain, left);
        text(kMargin + kColumns[2], y, kWidths[2], kRowH, r[2].toString(), plain, left);
        text(kMargin + kColumns[3], y, kWidths[3], kRowH, r[3].toString(), plain, right);
        text(kMargin + kColumns[4], y, kWidths[4], kRowH, money(amount), plain, right);
        y += kRowH;
        empty = false;
        pageSum += amount;
        groupSum += amount;
    }
    // The loop closes a group only when another follows, so the last one is closed here. With no
    // rows prevGroup is still -1 and no total is printed.
    if (prevGroup >= 0)
        groupFooter();
    // The last page gets its bands without newPage(), which would leave a blank sheet at the end.
    pageBands();
    ++d.pages;
    p.end();
    return d;
}

// Uses the steady clock, so an adjustment of the system time during a run cannot distort the
// result.
double seconds(const std::function<void()> &f)
{
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Takes a copy, so sorting leaves the caller's rounds in order. Needs at least one value; with an
// even number it returns the upper of the two middle ones, v[2] out of four.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// One workload: `reports` reports over the tables, each written to its own file.
struct Workload
{
    const char *name;
    std::vector<std::shared_ptr<Table>> tables;
};

// Seconds for a whole workload, not for a single report.
struct Times
{
    double layout, layoutPdf, bare;
};

// totalPages must run parallel to w.tables, as barePdf prints the entry of the same index in its
// footers. Files are named by index, so each round overwrites those of the one before.
Times round(const Workload &w, int turn, const std::vector<int> &totalPages)
{
    const QString dir = bench::tempDir().path();
    Times t{};
    auto layoutOnly = [&] {
        t.layout = seconds([&] {
            for (const auto &table : w.tables)
                benchmark::DoNotOptimize(layOut(salesReport(table)).pages.size());
        });
    };
    auto layoutPdf = [&] {
        t.layoutPdf = seconds([&] {
            int i = 0;
            for (const auto &table : w.tables)
                writePdf(layOut(salesReport(table)), dir + QStringLiteral("/r%1.pdf").arg(i++));
        });
    };
    auto bare = [&] {
        t.bare = seconds([&] {
            for (size_t i = 0; i < w.tables.size(); ++i)
                barePdf(*w.tables[i], totalPages[i], dir + QStringLiteral("/b%1.pdf").arg(i));
        });
    };
    // The lambdas capture t by reference, so each fills its own field whatever the order. The turn
    // shifts the start: turn 1 runs layoutPdf, bare, layoutOnly.
    std::function<void()> steps[] = {layoutOnly, layoutPdf, bare};
    for (int s = 0; s < 3; ++s)
        steps[(s + turn) % 3]();
    return t;
}

} // namespace

int main(int argc, char **argv)
{
    // Has to be set before the application object is created, which is when Qt picks its platform
    // plugin; offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int rounds = argc >= 2 ? QByteArray(argv[1]).toInt() : 3;

    // Lines a page holds, measured on a sample, to reach 2,000 pages and reports of 4.
    const Layout sample = layOut(salesReport(salesLines(20000, 0)));
    // An average that already includes the space taken by group headers and footers.
    const double perPage = 20000.0 / double(sample.pages.size());
    int bigRows = int(perPage * 2000);
    // The average is only an estimate, so the table grows by about half a page of rows until the
    // layout really reaches 2,000 pages. If the first guess already gives more, it is kept.
    while (layOut(salesReport(salesLines(bigRows, 0))).pages.size() < 2000)
        bigRows += int(perPage / 2);
    Workload big{"one report of 2,000 pages", {salesLines(bigRows, 0)}};
    Workload small{"500 reports of 4 pages", {}};
    for (int i = 0; i < 500; ++i)
        small.tables.push_back(salesLines(int(perPage * 4) - 10, i)); // a little short of 4 full pages

    std::printf("%-28s %8s %10s %10s %12s %10s %14s %14s\n", "", "pages", "texts", "layout", "layout+pdf", "bare pdf",
                "layout/bare", "(layout+pdf)/bare");
    for (const Workload *w : {&big, &small}) {
        std::vector<int> totalPages;
        Drawn laid;
        // An untimed pass that collects the page count of each table, needed by barePdf, and the
        // totals to check it against.
        for (const auto &table : w->tables) {
            const Layout l = layOut(salesReport(table));
            totalPages.push_back(int(l.pages.size()));
            const Drawn c = countOf(l);
            laid.pages += c.pages;
            laid.texts += c.texts;
            laid.lines += c.lines;
        }
        Drawn bare;
        for (size_t i = 0; i < w->tables.size(); ++i) {
            const Drawn b = barePdf(*w->tables[i], totalPages[i], bench::tempDir().path() + QStringLiteral("/check.pdf"));
            bare.pages += b.pages;
            bare.texts += b.texts;
            bare.lines += b.lines;
        }
        // Ratios between unequal amounts of work would mean nothing, so a mismatch ends the
        // program before anything is timed.
        if (bare.pages != laid.pages || bare.texts != laid.texts || bare.lines != laid.lines) {
            std::fprintf(stderr, "%s: the bare loop draws %lld pages, %lld texts, %lld lines; the layout %lld, %lld, %lld\n",
                         w->name, (long long)bare.pages, (long long)bare.texts, (long long)bare.lines, (long long)laid.pages,
                         (long long)laid.texts, (long long)laid.lines);
            return 1;
        }
        std::vector<double> lay, pdf, base, layRatio, pdfRatio;
        for (int r = 0; r < rounds; ++r) {
            const Times t = round(*w, r, totalPages);
            lay.push_back(t.layout);
            pdf.push_back(t.layoutPdf);
            base.push_back(t.bare);
            // Ratios are taken within a round, where the steps ran close together, and only then
            // reduced to a median. The printed ratio can thus differ slightly from the quotient of
            // the printed medians.
            layRatio.push_back(t.layout / t.bare);
            pdfRatio.push_back(t.layoutPdf / t.bare);
        }
        std::printf("%-28s %8lld %10lld %8.0f ms %9.0f ms %7.0f ms %14.2f %14.2f   (goal <= 1.5)\n", w->name,
                    (long long)laid.pages, (long long)laid.texts, median(lay) * 1000, median(pdf) * 1000, median(base) * 1000,
                    median(layRatio), median(pdfRatio));
    }

    // Peak memory of the 2,000 pages: the process before, the layout alone, the layout and its PDF,
    // and the bare loop.
    const QString out = bench::tempDir().path() + QStringLiteral("/peak.pdf");
    // Read straight after a reset, the peak is simply what the process holds now, the tables of
    // both workloads included.
    bench::resetPeak();
    const double before = bench::peakMb();
    bench::resetPeak();
    size_t pages = 0;
    {
        // The inner block destroys this layout before the next reset, so the following figure does
        // not include a second model. Only the page count outlives it, for barePdf below.
        const Layout l = layOut(salesReport(big.tables.front()));
        pages = l.pages.size();
    }
    const double layoutPeak = bench::peakMb();
    bench::resetPeak();
    // The layout is a temporary that lives until writePdf returns, so this peak covers the model
    // and the writing together.
    writePdf(layOut(salesReport(big.tables.front())), out);
    const double pdfPeak = bench::peakMb();
    bench::resetPeak();
    barePdf(*big.tables.front(), int(pages), out);
    const double barePeak = bench::peakMb();
    std::printf("peak memory, 2,000 pages: process before %.0f MB; layout alone %.0f MB; layout + pdf %.0f MB; bare pdf loop %.0f MB\n",
                before, layoutPeak, pdfPeak, barePeak);
    std::printf("(medians of %d rounds; the data tables are built before and held throughout)\n", rounds);
    return 0;
}
