// The band report's layout pass: where bands break into pages, what the page bands know once the
// whole report is laid out (page x / y, the page's own sums), groups, master/detail, sub-reports
// after an empty band; and the rendering of mixed orientations to PDF.
#include "platform/error/Error.h"
#include "platform/report/ReportLayout.h"
#include "platform/report/ReportRender.h"
#include "platform/ui/ReportPreview.h"

#include <gtest/gtest.h>

#include <optional>

#include <QBuffer>
#include <QProcess>
#include <QLabel>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace report;

namespace {

// Builds rows whose n runs from 1 to count. The integer division gives consecutive blocks the same
// grp: numbers(7, 3) yields 0 0 0 1 1 1 2. With perGroup 0, the rows share grp 0.
std::shared_ptr<Table> numbers(int count, int perGroup = 0)
{
    auto t = std::make_shared<Table>();
    t->columns = {QStringLiteral("n"), QStringLiteral("grp")};
    for (int i = 1; i <= count; ++i)
        t->rows.push_back({i, perGroup ? (i - 1) / perGroup : 0});
    return t;
}

// The optional text starts at the band's top left corner and is as high as the band, which lets
// textsOf find it by position. Without a value function the band has no text and can be checked
// only by its name and rectangle.
Band band(const QString &name, double height, TextFn value = {})
{
    Band b;
    b.name = name;
    b.height = height;
    if (value)
        b.texts.push_back({QRectF(0, 0, 50, height), QString(), std::move(value), 0});
    return b;
}

// The name is captured by value because the function is called during layout, long after this call
// has returned.
TextFn column(const QString &name)
{
    return [name](const Context &c) { return c.value(name).toString(); };
}

// The texts of a page's bands of one name, in order.
QStringList textsOf(const LaidPage &page, const QString &bandName)
{
    // Texts are matched to their band by position: same top edge, and not to the left of it. A
    // text placed lower inside its band is therefore not found. Null texts are skipped, but empty
    // ones are kept.
    QStringList out;
    for (const LaidBand &b : page.bands)
        if (b.name == bandName)
            for (const LaidText &t : page.texts)
                if (t.rect.top() == b.rect.top() && t.rect.left() >= b.rect.left() && !t.text.isNull())
                    out << t.text;
    return out;
}

// The pointers refer to bands inside the given page, so the Layout must outlive the result.
std::vector<const LaidBand *> bandsOf(const LaidPage &page, const QString &name)
{
    std::vector<const LaidBand *> out;
    for (const LaidBand &b : page.bands)
        if (b.name == name)
            out.push_back(&b);
    return out;
}

// A portrait report of `rows` rows of `rowHeight` with a page header and footer of 10 mm each,
// margins 10 mm: 297 - 40 = 257 mm of body.
Report rowsReport(int rows, double rowHeight)
{
    Report r;
    Page p;
    p.pageHeader = band(QStringLiteral("pageHeader"), 10);
    // The total is unknown until the last page is laid out, so this text can be worked out only
    // after the pages are broken. The sum is asked for by the name n, which must match the entry
    // in d.sums below.
    p.pageFooter = band(QStringLiteral("pageFooter"), 10, [](const Context &c) {
        return QStringLiteral("Page %1 / %2 : %3").arg(c.page()).arg(c.totalPages()).arg(c.pageSum(QStringLiteral("n")));
    });
    DataBand d;
    d.data = numbers(rows);
    d.row = band(QStringLiteral("row"), rowHeight, column(QStringLiteral("n")));
    // The function gives the amount one row adds to the sum named n; the layout does the adding
    // for the page, the group and the whole band.
    d.sums.push_back({QStringLiteral("n"), [](const Context &c) { return c.value(QStringLiteral("n")).toDouble(); }});
    p.body.parts.push_back(d);
    r.pages.push_back(p);
    return r;
}

} // namespace

TEST(ReportLayout, RowsBreakIntoPagesWithoutCrossingTheFooter)
{
    // The expected counts follow from the 257 mm of body: 25 rows of 10 mm fill 250, and a 26th
    // does not fit. The 257 rows of 1 mm check that a band ending exactly at the limit stays on
    // the page.
    struct Case
    {
        int rows;
        double height;
        int pages;
        int firstPageRows;
    } cases[] = {
        {1, 10, 1, 1},
        {25, 10, 1, 25},   // 250 of 257 mm
        {26, 10, 2, 25},   // the 26th would end at 260
        {50, 10, 2, 25},
        {51, 10, 3, 25},
        {257, 1, 1, 257},  // exactly full
        {258, 1, 2, 257},
        {3, 300, 3, 1},    // a band taller than the page still prints, one a page
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 rows of %2 mm").arg(c.rows).arg(c.height).toStdString());
        const Layout l = layOut(rowsReport(c.rows, c.height));
        ASSERT_EQ(int(l.pages.size()), c.pages);
        EXPECT_EQ(int(bandsOf(l.pages[0], QStringLiteral("row")).size()), c.firstPageRows);
        int total = 0;
        for (const LaidPage &p : l.pages) {
            const auto rows = bandsOf(p, QStringLiteral("row"));
            ASSERT_FALSE(rows.empty());
            // The top margin of 10 mm plus the 10 mm header.
            EXPECT_DOUBLE_EQ(rows.front()->rect.top(), 20); // under the page header
            // A 300 mm row necessarily runs past the footer, so the limit is checked only for rows
            // that can fit.
            if (c.height <= 257) {
                // The footer starts at 297 - 10 - 10 = 277. The small tolerance absorbs the
                // rounding from adding up many heights.
                EXPECT_LE(rows.back()->rect.bottom(), 277 + 1e-9);
            }
            total += int(rows.size());
        }
        // No row may be lost or printed twice at a page break.
        EXPECT_EQ(total, c.rows);
    }
}

TEST(ReportLayout, PageFootersKnowTheirPageTheCountAndTheirOwnSums)
{
    // 60 rows of 10 mm, 25 a page: 1..25, 26..50, 51..60.
    const Layout l = layOut(rowsReport(60, 10));
    ASSERT_EQ(l.pages.size(), 3u);
    // The sums restart on each page: 1 to 25 make 325, 26 to 50 make 950 and 51 to 60 make 555. A
    // running total would show 1275 on the second page.
    const QStringList expected{QStringLiteral("Page 1 / 3 : 325"), QStringLiteral("Page 2 / 3 : 950"),
                               QStringLiteral("Page 3 / 3 : 555")};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(textsOf(l.pages[size_t(i)], QStringLiteral("pageFooter")), QStringList{expected[i]});
        const auto footer = bandsOf(l.pages[size_t(i)], QStringLiteral("pageFooter"));
        ASSERT_EQ(footer.size(), 1u);
        EXPECT_DOUBLE_EQ(footer[0]->rect.top(), 277); // at the bottom margin even on the short last page
    }
}

TEST(ReportLayout, HiddenRowsCountInNoSum)
{
    Report r = rowsReport(10, 10);
    // A part can hold several kinds of content; std::get throws if this one is not a DataBand.
    auto &d = std::get<DataBand>(r.pages[0].body.parts[0]);
    // The condition is evaluated for each row, with that row's values.
    d.row.visible = [](const Context &c) { return c.value(QStringLiteral("n")).toInt() % 2 == 0; };
    const Layout l = layOut(r);
    EXPECT_EQ(textsOf(l.pages[0], QStringLiteral("row")),
              (QStringList{"2", "4", "6", "8", "10"}));
    // Only the printed rows count: 2 + 4 + 6 + 8 + 10 = 30, where all ten rows would give 55.
    EXPECT_EQ(textsOf(l.pages[0], QStringLiteral("pageFooter")), QStringList{QStringLiteral("Page 1 / 1 : 30")});
}

TEST(ReportLayout, GroupsPrintHeadersFootersAndTheirOwnSums)
{
    Report r;
    Page p;
    DataBand d;
    d.data = numbers(7, 3); // groups 0: 1-3, 1: 4-6, 2: 7
    d.header = band(QStringLiteral("heading"), 5);
    d.row = band(QStringLiteral("row"), 5, column(QStringLiteral("n")));
    // A new group starts when the value of grp changes from one row to the next, so the header and
    // footer here print three times.
    d.groups.push_back({QStringLiteral("grp"), band(QStringLiteral("groupHeader"), 5, column(QStringLiteral("grp"))),
                        band(QStringLiteral("groupFooter"), 5, [](const Context &c) {
                            // The footer prints when its group is over, but grp must still be read
                            // from the group being closed: the first footer says 0:6, not 1:6.
                            return QStringLiteral("%1:%2").arg(c.value(QStringLiteral("grp")).toInt()).arg(c.groupSum(QStringLiteral("n")));
                        })});
    // total covers the whole band, 28 for 1 to 7, whereas groupSum restarts with each group.
    d.footer = band(QStringLiteral("footer"), 5, [](const Context &c) { return QString::number(c.total(QStringLiteral("n"))); });
    d.sums.push_back({QStringLiteral("n"), [](const Context &c) { return c.value(QStringLiteral("n")).toDouble(); }});
    p.body.parts.push_back(d);
    r.pages.push_back(p);
    const Layout l = layOut(r);
    ASSERT_EQ(l.pages.size(), 1u);
    QStringList order;
    for (const LaidBand &b : l.pages[0].bands)
        order << b.name;
    // A group's footer comes before the next group's header, and the last group is closed before
    // the band's own footer.
    EXPECT_EQ(order, (QStringList{"heading", "groupHeader", "row", "row", "row", "groupFooter", "groupHeader", "row", "row",
                                  "row", "groupFooter", "groupHeader", "row", "groupFooter", "footer"}));
    EXPECT_EQ(textsOf(l.pages[0], QStringLiteral("groupFooter")), (QStringList{"0:6", "1:15", "2:7"}));
    EXPECT_EQ(textsOf(l.pages[0], QStringLiteral("footer")), QStringList{"28"});
}

TEST(ReportLayout, HeadingsRepeatOnEveryPageAndNeverStayAloneAtItsBottom)
{
    Report r;
    Page p;
    // There is no page header or footer, so the body is 297 - 20 = 277 mm high.
    p.title = band(QStringLiteral("title"), 270); // leaves 7 mm: room for the heading, not for its row
    DataBand d;
    d.data = numbers(60, 20);
    d.header = band(QStringLiteral("heading"), 2);
    d.row = band(QStringLiteral("row"), 10);
    d.groups.push_back({QStringLiteral("grp"), band(QStringLiteral("groupHeader"), 10), band(QStringLiteral("groupFooter"), 10)});
    p.body.parts.push_back(d);
    r.pages.push_back(p);
    const Layout l = layOut(r);
    // A lower bound is enough: the 60 rows alone take 600 mm, more than two bodies of 277.
    ASSERT_GE(l.pages.size(), 3u);
    // The 2 mm heading would fit in the 7 mm left, but it must move to the next page with the
    // content it introduces.
    EXPECT_TRUE(bandsOf(l.pages[0], QStringLiteral("heading")).empty());
    // Starts at the second page, since the first holds the title and no heading.
    for (size_t i = 1; i < l.pages.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_FALSE(l.pages[i].bands.empty());
        EXPECT_EQ(l.pages[i].bands.front().name, QStringLiteral("heading"));
        EXPECT_EQ(bandsOf(l.pages[i], QStringLiteral("heading")).size(), 1u);
        // a group header is followed by its first row on the same page
        const auto &bands = l.pages[i].bands;
        // A group header ending a page would be separated from its first row.
        EXPECT_NE(bands.back().name, QStringLiteral("groupHeader"));
    }
}

TEST(ReportLayout, DetailRowsFollowTheirMasterRow)
{
    auto masters = std::make_shared<Table>();
    masters->columns = {QStringLiteral("id"), QStringLiteral("name")};
    masters->rows = {{1, "A"}, {2, "B"}, {3, "C"}};
    auto details = std::make_shared<Table>();
    details->columns = {QStringLiteral("master"), QStringLiteral("line")};
    // The rows are deliberately out of order and B has none. Each master must pick out its own
    // rows by key and keep their table order.
    details->rows = {{3, "c1"}, {1, "a1"}, {1, "a2"}, {3, "c2"}};
    auto detail = std::make_shared<DataBand>();
    detail->data = details;
    // a detail text reads its own row and its master's
    detail->row = band(QStringLiteral("row"), 5, [](const Context &c) {
        return c.value(QStringLiteral("name")).toString() + u'/' + c.value(QStringLiteral("line")).toString();
    });
    Report r;
    Page p;
    DataBand m;
    m.data = masters;
    m.row = band(QStringLiteral("row"), 5, column(QStringLiteral("name")));
    // The first column name is the key in the master table, the second the column of the detail
    // table that must equal it.
    m.details.push_back({detail, QStringLiteral("id"), QStringLiteral("master")});
    p.body.parts.push_back(m);
    r.pages.push_back(p);
    EXPECT_EQ(textsOf(layOut(r).pages[0], QStringLiteral("row")), (QStringList{"A", "A/a1", "A/a2", "B", "C", "C/c1", "C/c2"}));
}

TEST(ReportLayout, SubReportsPrintAfterAnEmptyBand)
{
    // One section is shared by two places in the report, and by both cases, so laying it out must
    // not use it up or change it.
    auto sub = std::make_shared<Section>();
    sub->parts.push_back(band(QStringLiteral("sub"), 5, [](const Context &) { return QStringLiteral("sub"); }));
    struct Case
    {
        const char *what;
        int rows;
        // The first sub comes from the section used as a part, the second from the one attached to
        // the after band. Both must print even if the data band before them printed nothing.
        QStringList order;
    } cases[] = {
        {"empty table", 0, {"sub", "after", "sub"}},
        {"two rows", 2, {"heading", "row", "row", "sub", "after", "sub"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Report r;
        Page p;
        DataBand d;
        d.data = numbers(c.rows);
        d.header = band(QStringLiteral("heading"), 5); // no rows: no heading either
        d.row = band(QStringLiteral("row"), 5);
        p.body.parts.push_back(d);
        p.body.parts.push_back(sub);                       // a sub-report part
        Band after = band(QStringLiteral("after"), 5);
        after.visible = [](const Context &) { return true; };
        after.subReports.push_back(sub);                   // and one under a band
        p.body.parts.push_back(after);
        r.pages.push_back(p);
        const Layout l = layOut(r);
        QStringList order;
        for (const LaidBand &b : l.pages[0].bands)
            order << b.name;
        EXPECT_EQ(order, c.order);
    }
}

TEST(ReportLayout, EveryDescribedPageStartsASheetInItsOrientation)
{
    Report r;
    for (auto o : {QPageLayout::Portrait, QPageLayout::Landscape}) {
        Page p;
        p.orientation = o;
        // The number and the count run over the whole report, not over each described page: the
        // second one says 2 / 2.
        p.pageFooter = band(QStringLiteral("pageFooter"), 10, [](const Context &c) {
            return QStringLiteral("Page %1 / %2").arg(c.page()).arg(c.totalPages());
        });
        p.body.parts.push_back(band(QStringLiteral("text"), 10, [](const Context &) { return QStringLiteral("Bonjour été"); }));
        r.pages.push_back(p);
    }
    const Layout l = layOut(r);
    ASSERT_EQ(l.pages.size(), 2u);
    EXPECT_EQ(l.pages[0].size, QSizeF(210, 297));
    // Landscape swaps the two A4 sides, and positions follow the swapped height.
    EXPECT_EQ(l.pages[1].size, QSizeF(297, 210));
    EXPECT_EQ(textsOf(l.pages[1], QStringLiteral("pageFooter")), QStringList{QStringLiteral("Page 2 / 2")});
    // The landscape sheet is 210 mm high: 210 - 10 of margin - 10 of footer = 190.
    EXPECT_DOUBLE_EQ(bandsOf(l.pages[1], QStringLiteral("pageFooter"))[0]->rect.top(), 190);

    // the PDF holds both sheets in their own size, and the texts
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("r.pdf"));
    writePdf(l, pdf, QStringLiteral("Essai"));
    QProcess info;
    // The -f and -l options make pdfinfo print a size for each page in that range instead of one
    // for the document. The test needs the pdfinfo and pdftotext programs to be installed.
    info.start(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("2"), pdf});
    ASSERT_TRUE(info.waitForFinished());
    const QString out = QString::fromUtf8(info.readAllStandardOutput());
    // The sizes are in points, 72 to the inch: 210 mm gives about 595 and 297 mm about 842.
    EXPECT_TRUE(out.contains(QRegularExpression(QStringLiteral("Page +1 size: +595 x 842")))) << out.toStdString();
    EXPECT_TRUE(out.contains(QRegularExpression(QStringLiteral("Page +2 size: +842 x 595")))) << out.toStdString();
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished());
    const QString t = QString::fromUtf8(text.readAllStandardOutput());
    // One match per sheet; the accent also shows that the text can be extracted as real
    // characters.
    EXPECT_EQ(t.count(QStringLiteral("Bonjour été")), 2);
    EXPECT_TRUE(t.contains(QStringLiteral("Page 2 / 2")));
}

TEST(ReportRender, APrinterReceivesEveryPageInItsOrientation)
{
    Report r;
    // The order begins with landscape and changes both ways, so a printer that keeps its first or
    // its default orientation fails the test.
    for (auto o : {QPageLayout::Landscape, QPageLayout::Portrait, QPageLayout::Landscape}) {
        Page p;
        p.orientation = o;
        p.body.parts.push_back(band(QStringLiteral("text"), 10, [](const Context &c) { return QStringLiteral("Feuille %1").arg(c.page()); }));
        r.pages.push_back(p);
    }
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("printed.pdf"));
    // Printing to a PDF file goes through the QPrinter path without needing a device, and the
    // result can be examined.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    // The layout's positions already include the margins and count from the corner of the sheet.
    // Without full page mode, QPrinter would shift the origin by its own margins.
    printer.setFullPage(true);
    render(layOut(r), printer);
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("3"), pdf});
    ASSERT_TRUE(info.waitForFinished());
    const QString out = QString::fromUtf8(info.readAllStandardOutput());
    EXPECT_TRUE(out.contains(QRegularExpression(QStringLiteral("Page +1 size: +842 x 595")))) << out.toStdString();
    EXPECT_TRUE(out.contains(QRegularExpression(QStringLiteral("Page +2 size: +595 x 842")))) << out.toStdString();
    EXPECT_TRUE(out.contains(QRegularExpression(QStringLiteral("Page +3 size: +842 x 595")))) << out.toStdString();
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished());
    const QString t = QString::fromUtf8(text.readAllStandardOutput());
    EXPECT_TRUE(t.contains(QStringLiteral("Feuille 1")) && t.contains(QStringLiteral("Feuille 3"))) << t.toStdString();
}

TEST(ReportLayout, WrappingTextsGrowTheirBandAndPushWhatFollows)
{
    // Twelve repetitions are far too long for a 60 mm box, and the final word shows whether the
    // end of the text was cut off.
    const QString memo = QStringLiteral("Mémo du contrat : ") + QStringLiteral("avance récupérable sur les ventes ").repeated(12)
                         + QStringLiteral("FIN");
    struct Case
    {
        const char *what;
        QString text;
        bool grows;
    } cases[] = {{"a short text keeps the band's height", QStringLiteral("Court"), false},
                 {"a long one wraps onto lines of its own", memo, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Report r;
        Style wrap;
        wrap.wrap = true;
        // The new style comes after the one a Report already has, so its index is 1; the text
        // below refers to it by that number.
        r.styles.push_back(wrap);
        Page p;
        Band memoBand = band(QStringLiteral("memo"), 6);
        // The box starts 1 mm down and is 5 mm high, so it ends exactly at the band's 6 mm. Any
        // growth of the text must therefore enlarge the band.
        memoBand.texts.push_back({QRectF(20, 1, 60, 5), c.text, {}, 1});
        p.body.parts.push_back(memoBand);
        p.body.parts.push_back(band(QStringLiteral("next"), 6));
        r.pages.push_back(p);
        const Layout l = layOut(r);
        const auto memoBands = bandsOf(l.pages[0], QStringLiteral("memo"));
        const auto next = bandsOf(l.pages[0], QStringLiteral("next"));
        ASSERT_EQ(memoBands.size(), 1u);
        ASSERT_EQ(next.size(), 1u);
        // Neither band was given a text by the helper, so the memo is the only text on the page.
        const LaidText &text = l.pages[0].texts[0];
        if (c.grows) {
            // More than 15 mm is three times the box's original height.
            EXPECT_GT(text.rect.height(), 15);                          // several lines
            EXPECT_DOUBLE_EQ(memoBands[0]->rect.bottom(), text.rect.bottom()); // the band holds it
        } else {
            EXPECT_DOUBLE_EQ(text.rect.height(), 5);
            EXPECT_DOUBLE_EQ(memoBands[0]->rect.height(), 6);
        }
        // The following band starts at the height actually used, not at the 6 mm described.
        EXPECT_DOUBLE_EQ(next[0]->rect.top(), memoBands[0]->rect.bottom());

        // every word of the wrapped text reaches the PDF
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("memo.pdf"));
        writePdf(l, pdf);
        QProcess text2;
        text2.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
        ASSERT_TRUE(text2.waitForFinished());
        // pdftotext breaks the output where the text wraps; reducing each run of white space to
        // one space makes it comparable with the source.
        const QString out = QString::fromUtf8(text2.readAllStandardOutput()).simplified();
        EXPECT_EQ(out, c.text.simplified());
    }
}

TEST(ReportLayout, AnUnknownColumnIsAnError)
{
    Report r = rowsReport(1, 10);
    // The row's text function is replaced by one that reads a column absent from the table. The
    // name is resolved during layout, so layOut is what throws.
    std::get<DataBand>(r.pages[0].body.parts[0]).row.texts[0].value = column(QStringLiteral("missing"));
    EXPECT_THROW(layOut(r), std::exception);
}

TEST(ReportRender, APdfThatCannotBeWrittenIsAnError)
{
    // The layout itself is valid; the error must come from opening the output, whose folder does
    // not exist.
    EXPECT_THROW(writePdf(layOut(rowsReport(1, 10)), QStringLiteral("/nonexistent/folder/r.pdf")), std::exception);
}

TEST(ReportPreview, WalksThePagesAndExportsTheWholeReport)
{
    // The 60 rows give three pages, as in the page footer test.
    ui::ReportPreview preview(layOut(rowsReport(60, 10)), QStringLiteral("Essai"));
    EXPECT_EQ(preview.lPage->text(), QStringLiteral("Page 1 / 3"));
    EXPECT_FALSE(preview.bPrev->isEnabled());
    preview.bLast->click();
    // currentPage counts from 0 while the label counts from 1, so index 2 goes with Page 3.
    EXPECT_EQ(preview.currentPage(), 2);
    EXPECT_EQ(preview.lPage->text(), QStringLiteral("Page 3 / 3"));
    EXPECT_FALSE(preview.bNext->isEnabled());
    preview.bPrev->click();
    EXPECT_EQ(preview.currentPage(), 1);
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("p.pdf"));
    // The preview stands on the second page here, yet the export must hold all three.
    preview.exportPdf(pdf);
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {pdf});
    ASSERT_TRUE(info.waitForFinished());
    EXPECT_TRUE(QString::fromUtf8(info.readAllStandardOutput()).contains(QRegularExpression(QStringLiteral("Pages:\\s+3"))));
}

namespace {

// Runs an external tool and returns its standard output. A program that cannot start or ends with
// an error code marks the test as failed but does not stop it, so the caller goes on with whatever
// output there is.
QString runProgram(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished() || p.exitCode() != 0)
        ADD_FAILURE() << program.toStdString() << " failed";
    return QString::fromUtf8(p.readAllStandardOutput());
}

// One page whose band holds one text with bold runs.
Report runsReport(const QString &markup, double width, bool wrap)
{
    Report r;
    // A new Report already has a style at index 0, which is the one the text below uses.
    r.styles[0].wrap = wrap;
    r.styles[0].align = Qt::AlignLeft | Qt::AlignTop;
    Page p;
    Band b = band(QStringLiteral("runs"), 5);
    // The closing true asks for the text to be read as markup, in which <b> marks bold runs; the
    // other texts in these tests leave it out.
    b.texts.push_back({QRectF(0, 0, width, 5), markup, {}, 0, true});
    p.body.parts.push_back(b);
    r.pages.push_back(p);
    return r;
}

// Joins the runs in order. Without the second argument it takes them all; with true or false, only
// the bold or only the plain ones.
QString joined(const std::vector<LaidRun> &runs, std::optional<bool> bold = {})
{
    QString out;
    for (const LaidRun &r : runs)
        if (!bold || r.bold == *bold)
            out += r.text;
    return out;
}

} // namespace

// (capitals such as M are as wide in bold: "n" is not)
TEST(ReportRuns, ABoldRunIsMeasuredWiderAndTheNextRunStartsWhereItEnds)
{
    const Layout l = layOut(runsReport(QStringLiteral("<b>nnnn</b>nnnn"), 100, false));
    const LaidText &t = l.pages[0].texts.at(0);
    // The plain text of the whole box is kept without the tags, next to the runs.
    EXPECT_EQ(t.text, QStringLiteral("nnnnnnnn"));
    ASSERT_EQ(t.runs.size(), 2u);
    EXPECT_TRUE(t.runs[0].bold);
    EXPECT_FALSE(t.runs[1].bold);
    // Both runs hold the same four letters, so only the bold font can make the first one wider.
    // Measuring with the plain font would let it overlap the next run.
    EXPECT_GT(t.runs[0].rect.width(), t.runs[1].rect.width());
    EXPECT_NEAR(t.runs[1].rect.left(), t.runs[0].rect.right(), 1e-6); // no gap between label and value
    // The box starts at the 10 mm left margin, and the text a further kTextInsetMm inside it.
    EXPECT_NEAR(t.runs[0].rect.left(), 10 + kTextInsetMm, 1e-6);
}

TEST(ReportRuns, WrappingSplitsABoldRunAcrossLinesAndGrowsTheBand)
{
    const QString value = QStringLiteral("alpha beta gamma delta epsilon zeta eta theta");
    const Layout l = layOut(runsReport(QStringLiteral("Nature : <b>%1</b> fin").arg(value), 30, true));
    const LaidText &t = l.pages[0].texts.at(0);
    // The bold value cannot fit on one 30 mm line, so it becomes one run per line, in addition to
    // the plain runs around it.
    ASSERT_GE(t.runs.size(), 4u);
    EXPECT_GT(t.rect.height(), 5);
    EXPECT_GT(t.runs.back().rect.top(), t.runs.front().rect.top());
    // Spaces at a line break must stay in one of the runs, otherwise the joined text would differ
    // from the original.
    EXPECT_EQ(joined(t.runs), t.text); // nothing lost at the breaks
    EXPECT_EQ(joined(t.runs, true).simplified(), value);
    // Leaving out the bold part puts the spaces on either side of it next to each other;
    // simplified reduces them to one.
    EXPECT_EQ(joined(t.runs, false).simplified(), QStringLiteral("Nature : fin"));
    // The right edge is limited to the box less its inset, with half a millimetre of tolerance for
    // the measured widths.
    for (const LaidRun &r : t.runs)
        EXPECT_LE(r.rect.right(), t.rect.right() - kTextInsetMm + 0.5) << r.text.toStdString();
    // The box starts at the top of the band and both were 5 mm high, so they must grow to the same
    // height.
    EXPECT_DOUBLE_EQ(bandsOf(l.pages[0], QStringLiteral("runs"))[0]->rect.height(), t.rect.height());
}

TEST(ReportRuns, AnEscapedValuePrintsItsMarkupLiterallyAndThePdfHoldsTheRuns)
{
    // The value holds a tag, a lone ampersand and something that looks like an entity. The &lt;
    // must be printed as written, not turned into <, so the ampersand has to be escaped as well.
    const QString value = QStringLiteral("a <b>x</b> & b &lt;");
    const Layout l = layOut(runsReport(QStringLiteral("Contrat : <b>%1</b> suite").arg(escapeRuns(value)), 150, false));
    const LaidText &t = l.pages[0].texts.at(0);
    // The three runs are the label, the value and the ending. A tag taken from inside the value
    // would split it into more.
    ASSERT_EQ(t.runs.size(), 3u);
    EXPECT_EQ(t.runs[1].text, value);
    EXPECT_TRUE(t.runs[1].bold);
    EXPECT_FALSE(t.runs[2].bold);

    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("runs.pdf"));
    writePdf(l, pdf);
    const QString text = runProgram(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    EXPECT_TRUE(text.contains(QStringLiteral("Contrat : a <b>x</b> & b &lt; suite"))) << text.toStdString();
    // both fonts are in the file
    const QString fonts = runProgram(QStringLiteral("pdffonts"), {pdf});
    EXPECT_TRUE(fonts.contains(QStringLiteral("Bold"))) << fonts.toStdString();
}

TEST(ReportRuns, AnUnwrappedTextIsCutAtItsBoxLikeAPlainText)
{
    const Layout l = layOut(runsReport(QStringLiteral("MMMMMMMMMM <b>MMMMMMMMMMMMMMMMMMMM</b>"), 20, false));
    // Drawn at 100 dots per inch, which makes 100 / 25.4, or about 3.94 dots per mm, to turn
    // layout positions into pixels.
    const QImage page = pageImage(l, 0, 100);
    const double dotsPerMm = 100 / 25.4;
    const QRectF box = l.pages[0].texts.at(0).rect;
    int darkInside = 0, darkPast = 0;
    // Scans the height of the box and, across, from its left edge to 40 mm beyond its right edge,
    // where the overlong text would go on if it were not clipped. The pixel column on the edge
    // itself counts as inside because the box rarely ends on a whole pixel.
    for (int y = int(box.top() * dotsPerMm); y < int(box.bottom() * dotsPerMm); ++y)
        for (int x = int(box.left() * dotsPerMm); x < int((box.right() + 40) * dotsPerMm); ++x)
            if (qGray(page.pixel(x, y)) < 128)
                ++(x < int(box.right() * dotsPerMm) + 1 ? darkInside : darkPast);
    // Guards the next check: with nothing drawn at all, there would be no dark pixels past the box
    // either.
    EXPECT_GT(darkInside, 0);
    EXPECT_EQ(darkPast, 0);
}

namespace {

// Makes an encoded picture of a known size in memory. The tests look only at its dimensions, so a
// plain fill is enough.
QByteArray png(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

TEST(ReportPictures, APictureFitsItsBoxKeepingItsRatioAndIsSharedBetweenPages)
{
    Report r;
    Page p;
    p.pageHeader = band(QStringLiteral("pageHeader"), 30);
    // The box is 45 mm deep in a 30 mm header, and the picture has twice the box's width-to-height
    // ratio, so the width decides: 200 x 100 pixels become 40 x 20 mm.
    p.pageHeader.pictures.push_back({QRectF(10, 5, 40, 40), png(200, 100), {}});
    p.pageHeader.pictures.push_back({QRectF(60, 0, 20, 20), {}, {}}); // no picture stored: nothing
    auto rows = numbers(2);
    DataBand d;
    d.data = rows;
    // The body is 297 - 20 - 30 = 247 mm high, so each 200 mm row takes a page of its own and the
    // header is repeated.
    d.row = band(QStringLiteral("row"), 200, column(QStringLiteral("n")));
    p.body.parts = {d};
    r.pages.push_back(p);
    const Layout l = layOut(r);
    ASSERT_EQ(l.pages.size(), 2u);
    for (const LaidPage &page : l.pages) {
        ASSERT_EQ(page.pictures.size(), 1u);
        // The box starts at 10 + 10 = 20 across and 10 + 5 = 15 down. A height of 20 in a box of
        // 40 leaves 10 above, hence the top at 25.
        EXPECT_EQ(page.pictures[0].rect, QRectF(20, 25, 40, 20)); // centred in its 40 x 40 box
    }
    // Both pages must refer to the same image rather than hold a decoded copy each.
    EXPECT_EQ(l.pages[0].pictures[0].image, l.pages[1].pictures[0].image);

    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("pictures.pdf"));
    writePdf(l, pdf);
    const QString list = runProgram(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf});
    // In the listing, the first column is the page and the last two matched numbers are the width
    // and height in pixels: the picture is stored at its full size, not reduced to its box.
    EXPECT_TRUE(list.contains(QRegularExpression(QStringLiteral("\\n +1 +\\d+ +image +200 +100 ")))) << list.toStdString();
    EXPECT_TRUE(list.contains(QRegularExpression(QStringLiteral("\\n +2 +\\d+ +image +200 +100 ")))) << list.toStdString();
}

TEST(ReportPictures, BytesThatAreNoImageAreAnError)
{
    Report r;
    Page p;
    Band b = band(QStringLiteral("logo"), 20);
    // The bytes come from a function called during layout instead of being stored in the picture,
    // so the failure can appear only in layOut. Empty bytes mean no picture, but bytes that cannot
    // be decoded must raise an error.
    b.pictures.push_back({QRectF(0, 0, 20, 20), {}, [](const Context &) { return QByteArray("not an image"); }});
    p.body.parts.push_back(b);
    r.pages.push_back(p);
    EXPECT_THROW(layOut(r), tarsel::Error);
}
