#pragma once
// A band report: what a report prints, described as pages of bands over in-memory tables. The layout
// pass (ReportLayout.h) turns it into pages of placed texts and lines without painting; rendering
// (ReportRender.h) paints those pages on a PDF writer, a printer or an image. Lengths are millimetres,
// band positions relative to the band's top-left corner.

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QHash>
#include <QLineF>
#include <QMarginsF>
#include <QPageLayout>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <variant>
#include <vector>

namespace report {

// How a text prints; a report holds a table of them and texts refer to one by index.
struct Style
{
    QString family = QStringLiteral("Arial");
    double pointSize = 9;
    bool bold = false;
    bool italic = false;
    Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter;
    bool frame = false; // a thin rectangle around the text's box
    QColor fill;        // invalid: no background
    // Words wrap onto as many lines as the text needs; the text's box and its band grow to hold
    // them (a band never splits across sheets).
    bool wrap = false;
};

QFont fontOf(const Style &style);

// The rows a data band prints: named columns, one QVariantList per row.
struct Table
{
    QStringList columns;
    std::vector<QVariantList> rows;

    // The index of a column; an unknown name is a fault of the report's description and throws.
    int column(const QString &name) const;
};

class Context;
using TextFn = std::function<QString(const Context &)>;

// A text in a band: either fixed or computed when the band is placed (value set).
struct Text
{
    QRectF rect;
    QString text;
    TextFn value;
    int style = 0;
    // The text holds bold runs, "<b>…</b>", and no other markup: "&lt;", "&gt;" and "&amp;" stand for
    // their characters, so a value put in through escapeRuns prints as it is, even one holding "<b>".
    bool runs = false;
};

// A value to put inside a text with bold runs.
QString escapeRuns(const QString &value);

// A picture in a band: the image in `data` (or in what `value` gives when the band is placed), scaled
// to fit its box keeping its ratio and centred in it. Empty bytes print nothing; bytes that are not an
// image throw.
struct Picture
{
    QRectF rect;
    QByteArray data;
    std::function<QByteArray(const Context &)> value;
};

struct Line
{
    QLineF line;
    double width = 0.2;
};

struct Section;

struct Band
{
    QString name; // carried into the layout, so a reader of it can tell bands apart
    double height = 0;
    std::vector<Text> texts;
    std::vector<Line> lines;
    std::function<bool(const Context &)> visible; // unset: always printed
    // Printed under the band, one after the other, whatever data the band or the sub-reports have.
    std::vector<std::shared_ptr<const Section>> subReports;
    std::vector<Picture> pictures;
};

// A value summed over the rows a data band prints: per page, per group and over the report, under
// its name (Context::pageSum, groupSum, total).
struct Sum
{
    QString name;
    std::function<double(const Context &)> value;
};

// A group of consecutive rows sharing the value of `column` (the rows come sorted on it).
struct Group
{
    QString column;
    Band header;
    Band footer;
};

struct DataBand;

// The rows of a detail band that belong to the current master row: detailKey equal to masterKey.
struct DetailLink
{
    std::shared_ptr<const DataBand> band;
    QString masterKey;
    QString detailKey;
};

// One band printed per row of a table, with its headings (again at the top of each page it continues
// on), its groups (outermost first), its footer after the last row and its detail rows under each row.
// A table without rows prints nothing of it.
struct DataBand
{
    std::shared_ptr<const Table> data;
    Band header;
    Band row;
    Band footer;
    std::vector<Group> groups;
    std::vector<Sum> sums;
    std::vector<DetailLink> details;
};

// Rows × columns of a table's three columns: a row per distinct rowColumn value, a column per distinct
// non-null columnColumn value (both in their order of first appearance, or ascending when sorted), the
// sum of valueColumn in the cells. Columns that do not fit the page's width continue on the following
// sheets, the row headings repeated.
struct CrossTab
{
    std::shared_ptr<const Table> data;
    QString rowColumn, columnColumn, valueColumn;
    QString corner; // the top-left heading
    bool sorted = false;
    double rowHeaderWidth = 60, cellWidth = 25, headerHeight = 8, rowHeight = 6;
    int headerStyle = 0, rowHeaderStyle = 0, cellStyle = 0;
    std::function<QString(double)> format; // unset: the number as QString::number gives it
};

using Part = std::variant<Band, DataBand, CrossTab, std::shared_ptr<const Section>>;

// What prints between a page's header and footer, part after part.
struct Section
{
    std::vector<Part> parts;
};

// A page of the report's description: every one starts on a new sheet, A4 in its orientation.
// The page header and footer are placed once the whole report is laid out, so they know the number
// of pages and the sums of their own page.
struct Page
{
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
    QMarginsF margins{10, 10, 10, 10};
    Band pageHeader;
    Band pageFooter;
    Band title;   // first thing under the header of the first sheet
    Band summary; // after the body
    Section body;
};

struct Report
{
    std::vector<Style> styles{Style{}};
    std::vector<Page> pages;
    QHash<QString, QVariant> variables;
};

// What a computed text sees when its band is placed.
class Context
{
public:
    int page() const { return m_page; }             // from 1
    int totalPages() const { return m_totalPages; } // known in page headers and footers; 0 elsewhere
    int line() const { return m_line; }             // the current row's number in its data band, from 1
    // The current row's value of the column, looked up from the innermost data band out to its masters;
    // an unknown column throws.
    QVariant value(const QString &column) const;
    QVariant variable(const QString &name) const;
    double pageSum(const QString &name) const;  // over this page's rows so far (the whole page in its footer)
    double groupSum(const QString &name) const; // over the current group's rows (in its footer)
    double total(const QString &name) const;    // over the report's rows so far

private:
    friend class Layouter;
    struct Frame
    {
        const Table *table;
        int row;
    };
    const Report *m_report = nullptr;
    std::vector<Frame> m_frames;
    const QHash<QString, double> *m_pageSums = nullptr, *m_groupSums = nullptr, *m_totals = nullptr;
    int m_page = 0, m_totalPages = 0, m_line = 0;
};

} // namespace report
