/*
 * Turns a report's description into sheets of placed texts, lines and pictures, in millimetres,
 * without painting. layOut() hands it to a Layouter, which walks the parts in order and sends body
 * bands through place(): measure() computes the texts and the height, ensureRoom() may open a
 * sheet, and emit() writes the band and moves the position down. Data bands and cross tables are
 * broken into such bands; sub-reports recurse. Computed texts read the row, page and sums from one
 * shared Context, which must be current before a band is placed. Page headers and footers come
 * last, once the sheets are counted.
 */
#include "platform/report/ReportLayout.h"

#include "platform/error/Error.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPageSize>
#include <QTextLayout>

#include <algorithm>
#include <optional>

namespace report {

namespace {

// A stretch of text in one weight, its tags removed and its escapes decoded: "a <b>c</b>" gives "a
// " and a bold "c".
struct Run
{
    QString text;
    bool bold;
};

// The runs of a text with bold runs, its escapes read back.
std::vector<Run> parseRuns(const QString &markup)
{
    static const std::pair<QStringView, QChar> kEscapes[] = {{u"&lt;", u'<'}, {u"&gt;", u'>'}, {u"&amp;", u'&'}};
    std::vector<Run> runs;
    QString current;
    bool bold = false;
    // Ends the current run before the weight changes. Empty runs are dropped, so "<b></b>" yields
    // nothing.
    auto close = [&] {
        if (!current.isEmpty())
            runs.push_back({current, bold});
        current.clear();
    };
    const QStringView all(markup);
    for (qsizetype i = 0; i < all.size();) {
        const QStringView rest = all.sliced(i);
        if (rest.startsWith(u"<b>") || rest.startsWith(u"</b>")) {
            close();
            bold = rest.at(1) == u'b';
            i += bold ? 3 : 4;
            continue;
        }
        bool escaped = false;
        // Decoded text is not looked at again: "&amp;lt;" becomes "&" followed by "lt;" and prints
        // as "&lt;", not as "<". A "<" that opens neither tag is kept as a character.
        for (const auto &[escape, character] : kEscapes)
            if (rest.startsWith(escape)) {
                current += character;
                i += escape.size();
                escaped = true;
                break;
            }
        if (!escaped)
            current += all.at(i++);
    }
    close();
    return runs;
}

} // namespace

QString escapeRuns(const QString &value)
{
    QString out = value;
    // "&" must be replaced first; done later, it would also change the "&" of the escapes just
    // written, turning "&lt;" into "&amp;lt;".
    out.replace(u'&', QStringLiteral("&amp;")).replace(u'<', QStringLiteral("&lt;")).replace(u'>', QStringLiteral("&gt;"));
    return out;
}

int Table::column(const QString &name) const
{
    const qsizetype i = columns.indexOf(name);
    if (i < 0)
        throw tarsel::Error(QStringLiteral("The report has no column \"%1\"").arg(name));
    return int(i);
}

// Searches from the innermost frame outwards, so a detail column hides a master column of the same
// name. A row shorter than the column list gives an invalid QVariant.
QVariant Context::value(const QString &column) const
{
    for (auto f = m_frames.rbegin(); f != m_frames.rend(); ++f) {
        const qsizetype i = f->table->columns.indexOf(column);
        if (i >= 0)
            return f->table->rows[size_t(f->row)].value(i);
    }
    throw tarsel::Error(QStringLiteral("The report has no column \"%1\"").arg(column));
}

// Unlike a column, an unknown variable does not throw; it gives an invalid QVariant.
QVariant Context::variable(const QString &name) const
{
    return m_report ? m_report->variables.value(name) : QVariant();
}

double Context::pageSum(const QString &name) const
{
    return m_pageSums ? m_pageSums->value(name) : 0;
}

// 0 when no group footer is being placed, or when no sum has that name.
double Context::groupSum(const QString &name) const
{
    return m_groupSums ? m_groupSums->value(name) : 0;
}

double Context::total(const QString &name) const
{
    return m_totals ? m_totals->value(name) : 0;
}

QFont fontOf(const Style &style)
{
    QFont f(style.family);
    f.setPointSizeF(style.pointSize);
    f.setBold(style.bold);
    f.setItalic(style.italic);
    return f;
}

// Millimetres: 210 × 297 in portrait, swapped for landscape.
QSizeF a4Size(QPageLayout::Orientation orientation)
{
    const QSizeF portrait = QPageSize(QPageSize::A4).size(QPageSize::Millimeter);
    return orientation == QPageLayout::Landscape ? portrait.transposed() : portrait;
}

// Lays out one report, once: run() moves the result out. The context points at members of this
// same object, so a Layouter must not be copied or moved, and the report must outlive it.
class Layouter
{
public:
    explicit Layouter(const Report &report) : m_report(report)
    {
        m_ctx.m_report = &report;
        m_ctx.m_pageSums = &m_pageSums;
        m_ctx.m_totals = &m_totals;
    }

    Layout run()
    {
        // The styles must be in place before any band is measured, since measuring looks them up
        // here by index.
        m_out.styles = m_report.styles;
        for (const Page &def : m_report.pages) {
            m_def = &def;
            newSheet();
            place(def.title);
            layOutSection(def.body);
            place(def.summary);
        }
        // newSheet() stores the sums of the sheet before it, so nothing else would store those of
        // the last one.
        if (!m_sheets.empty())
            m_sheets.back().sums = m_pageSums;
        placePageBands();
        return std::move(m_out);
    }

private:
    // What the page bands placed at the end need of each sheet.
    struct Sheet
    {
        const Page *def;
        QHash<QString, double> sums;
    };

    // Reads the current sheet, so newSheet() must have run. A portrait sheet with side margins of
    // 10 leaves 210 - 10 - 10 = 190 mm.
    double bodyWidth() const
    {
        return m_out.pages.back().size.width() - m_def->margins.left() - m_def->margins.right();
    }

    void newSheet()
    {
        // The finished sheet keeps its sums for its own header and footer, placed much later; the
        // running sums then start again from zero. The report totals are not reset.
        if (!m_sheets.empty())
            m_sheets.back().sums = m_pageSums;
        m_pageSums.clear();
        LaidPage page;
        page.orientation = m_def->orientation;
        page.size = a4Size(m_def->orientation);
        m_out.pages.push_back(std::move(page));
        m_sheets.push_back({m_def, {}});
        // Room for the page header and footer is set aside now, from their declared heights. On a
        // portrait sheet with margins of 10, a header of 20 and a footer of 15, the body runs from
        // 30 to 297 - 10 - 15 = 272.
        m_bottom = m_out.pages.back().size.height() - m_def->margins.bottom() - m_def->pageFooter.height;
        m_y = m_def->margins.top() + m_def->pageHeader.height;
        m_ctx.m_page = int(m_out.pages.size());
        // A vector of its own: m_values may hold the texts of the band that caused the break and
        // is still to be emitted.
        std::vector<QString> values;
        for (const Band *heading : m_repeat) {
            const double height = measure(*heading, values);
            emit(*heading, values, height, m_out.pages.back(), m_y);
        }
        // Set after the repeated headings, so they do not count as content. A band too tall for
        // any sheet is then printed on this one instead of leaving a sheet with headings alone.
        m_pageEmpty = true;
    }

    // A new sheet when `height` no longer fits under what the page already holds: headings keep
    // their first row with them.
    void ensureRoom(double height)
    {
        // The small tolerance keeps a band that fits exactly from being pushed on by rounding
        // errors.
        if (!m_pageEmpty && m_y + height > m_bottom + 1e-9)
            newSheet();
    }

    // Places the band (a new sheet first when it does not fit), runs `placed` once its texts are on
    // the sheet (the rows' sums count on the page that holds the row), then its sub-reports.
    void place(const Band &band, const std::function<void()> &placed = {})
    {
        // A hidden band skips the callback and the sub-reports as well, so a hidden data row adds
        // nothing to the sums.
        if (band.visible && !band.visible(m_ctx))
            return;
        const double height = measure(band, m_values);
        if (height > 0) {
            ensureRoom(height);
            // A new sheet reprints headings, which leaves the band's texts as they were computed.
            emit(band, m_values, height, m_out.pages.back(), m_y);
            m_pageEmpty = false;
        } else if (!band.texts.empty() || !band.lines.empty()) {
            // A band without height prints its texts at the current position, takes no space and
            // does not mark the sheet as used.
            emit(band, m_values, 0, m_out.pages.back(), m_y);
        }
        // Runs after any page break and after the texts were computed, so a row counts on the
        // sheet that holds it, and its own texts see the sums without it.
        if (placed)
            placed();
        for (const auto &sub : band.subReports)
            layOutSection(*sub);
    }

    // The band's texts as they print, and its height: grown to hold its wrapping texts.
    double measure(const Band &band, std::vector<QString> &values)
    {
        values.clear();
        double height = band.height;
        for (const Text &t : band.texts) {
            values.push_back(t.value ? t.value(m_ctx) : t.text);
            // Only wrapping texts can enlarge the band: one starting at 2 mm and needing 12 mm
            // makes a 6 mm band 14 mm high.
            if (m_out.styles[size_t(t.style)].wrap)
                height = std::max(height, t.rect.top() + (t.runs ? setOutRuns(t, values.back(), nullptr) : wrappedHeight(t, values.back())));
        }
        return height;
    }

    // The height of a wrapping text in its box's width, measured with the font at the PDF writer's
    // resolution (nothing is painted).
    double wrappedHeight(const Text &t, const QString &text)
    {
        prepareMeasuring();
        const Style &s = m_out.styles[size_t(t.style)];
        // Measuring is done in device dots, with the inset taken off both sides; the height of 1e9
        // leaves the text free to run down. The result goes back to millimetres and is never less
        // than the box's own height.
        const double width = (t.rect.width() - 2 * kTextInsetMm) * kDotsPerMm;
        const QRectF r = m_metrics[size_t(t.style)].boundingRect(QRectF(0, 0, width, 1e9), int(s.align) | Qt::TextWordWrap, text);
        return std::max(t.rect.height(), r.height() / kDotsPerMm);
    }

    // 1200 / 25.4 is about 47.24 dots per millimetre.
    static constexpr double kDpi = 1200, kDotsPerMm = kDpi / 25.4;

    void prepareMeasuring()
    {
        // Built once, one entry per style in the order of m_out.styles, so a text's style index
        // serves for both.
        if (!m_metrics.empty())
            return;
        // A single pixel is enough: only the resolution counts, since it decides how many dots a
        // point size takes.
        m_measureDevice = QImage(1, 1, QImage::Format_RGB32);
        m_measureDevice.setDotsPerMeterX(int(kDotsPerMm * 1000 + 0.5));
        m_measureDevice.setDotsPerMeterY(int(kDotsPerMm * 1000 + 0.5));
        for (const Style &s : m_out.styles)
            m_metrics.emplace_back(fontOf(s), &m_measureDevice);
    }

    // A text with bold runs set out in its box's width, with the fonts at the PDF writer's resolution;
    // returns its height (its box's, or more for wrapped lines). With `laid` (its rect the box on the
    // sheet) fills in its characters and each run's part on each line, aligned in the box.
    double setOutRuns(const Text &t, const QString &markup, LaidText *laid)
    {
        prepareMeasuring();
        const Style &s = m_out.styles[size_t(t.style)];
        const std::vector<Run> runs = parseRuns(markup);
        QString plain;
        QList<QTextLayout::FormatRange> formats;
        for (const Run &r : runs) {
            // Ranges are needed only where the weight differs from the style's own font, which is
            // bold already in a bold style.
            if (r.bold && !s.bold) {
                QTextLayout::FormatRange f;
                f.start = int(plain.size());
                f.length = int(r.text.size());
                f.format.setFontWeight(QFont::Bold);
                formats << f;
            }
            plain += r.text;
        }
        QTextLayout layout(plain, fontOf(s), &m_measureDevice);
        layout.setFormats(formats);
        QTextOption option;
        option.setWrapMode(s.wrap ? QTextOption::WordWrap : QTextOption::NoWrap);
        layout.setTextOption(option);
        const double width = (t.rect.width() - 2 * kTextInsetMm) * kDotsPerMm;
        double textHeight = 0;
        layout.beginLayout();
        // Lines are stacked by hand, each one starting where the heights of those before it end,
        // still in dots. Without wrapping, the text stays on one line unless it holds line
        // separators.
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            line.setPosition(QPointF(0, textHeight));
            textHeight += line.height();
        }
        layout.endLayout();
        textHeight /= kDotsPerMm;
        const double height = s.wrap ? std::max(t.rect.height(), textHeight) : t.rect.height();
        // measure() needs only the height and stops here; emit() calls again with the box on the
        // sheet.
        if (!laid)
            return height;
        laid->text = plain;
        double top = laid->rect.top();
        // A 4 mm text in a 10 mm box starts 3 mm lower when centred and 6 mm lower at the bottom.
        // A box grown to the height of its text leaves no offset.
        if (s.align & Qt::AlignVCenter)
            top += (height - textHeight) / 2;
        else if (s.align & Qt::AlignBottom)
            top += height - textHeight;
        for (int i = 0; i < layout.lineCount(); ++i) {
            const QTextLine line = layout.lineAt(i);
            // Never negative, so a line wider than its box starts at the left edge instead of
            // being shifted out of it.
            const double room = std::max(0.0, width - line.naturalTextWidth());
            const double dx = s.align & Qt::AlignHCenter ? room / 2 : s.align & Qt::AlignRight ? room : 0;
            const int lineEnd = line.textStart() + line.textLength();
            int at = 0;
            for (const Run &r : runs) {
                // The part of the run that lies on this line. With "Total " (0 to 6) and a bold
                // "due now" (6 to 13) broken at 10, the bold run gives "due " on the first line
                // and "now" on the second.
                const int start = std::max(at, line.textStart()), end = std::min(at + int(r.text.size()), lineEnd);
                at += int(r.text.size());
                if (start >= end)
                    continue;
                const double x1 = line.cursorToX(start), x2 = line.cursorToX(end);
                // Dots become millimetres on the sheet here. The last value is the baseline, the
                // top of the line plus its ascent.
                laid->runs.push_back({plain.mid(start, end - start), r.bold || s.bold,
                                      QRectF(laid->rect.left() + kTextInsetMm + (x1 + dx) / kDotsPerMm, top + line.y() / kDotsPerMm,
                                             (x2 - x1) / kDotsPerMm, line.height() / kDotsPerMm),
                                      top + (line.y() + line.ascent()) / kDotsPerMm});
            }
        }
        return height;
    }

    // The bytes themselves are the key, so equal pictures from different bands or rows share one
    // decoded image.
    std::shared_ptr<const QImage> image(const QByteArray &bytes)
    {
        auto it = m_images.find(bytes);
        if (it == m_images.end()) {
            QImage decoded = QImage::fromData(bytes);
            if (decoded.isNull())
                throw tarsel::Error(QStringLiteral("L'image de l'état ne peut pas être lue."));
            it = m_images.insert(bytes, std::make_shared<const QImage>(std::move(decoded)));
        }
        return *it;
    }

    // `values` must come from measure() on this same band, one per text in the same order. y is
    // the caller's position and moves down by the height: m_y in the body, a local variable for
    // the page bands.
    void emit(const Band &band, const std::vector<QString> &values, double height, LaidPage &page, double &y)
    {
        const double x0 = m_def->margins.left();
        page.bands.push_back({band.name, QRectF(x0, y, page.size.width() - x0 - m_def->margins.right(), height)});
        for (size_t i = 0; i < band.texts.size(); ++i) {
            const Text &t = band.texts[i];
            QRectF r = t.rect.translated(x0, y);
            if (t.runs) {
                LaidText laid{r, QString(), t.style, {}};
                laid.rect.setHeight(setOutRuns(t, values[i], &laid));
                page.texts.push_back(std::move(laid));
                continue;
            }
            // The box takes the height of its own text, not the band's, which a taller neighbour
            // may have enlarged.
            if (m_out.styles[size_t(t.style)].wrap)
                r.setHeight(wrappedHeight(t, values[i]));
            page.texts.push_back({r, values[i], t.style, {}});
        }
        for (const Picture &p : band.pictures) {
            const QByteArray bytes = p.value ? p.value(m_ctx) : p.data;
            if (bytes.isEmpty())
                continue;
            auto picture = image(bytes);
            // An image of 200 × 100 pixels in a box of 30 × 30 mm becomes 30 × 15 and, being
            // centred, starts 7.5 mm below the top of the box.
            const QSizeF size = QSizeF(picture->size()).scaled(p.rect.size(), Qt::KeepAspectRatio);
            const QRectF box = p.rect.translated(x0, y);
            page.pictures.push_back({QRectF(box.center() - QPointF(size.width(), size.height()) / 2, size), std::move(picture)});
        }
        for (const Line &l : band.lines)
            page.lines.push_back({l.line.translated(x0, y), l.width});
        y += height;
    }

    // Parts print in the order of the description. Nested sections continue at the current
    // position, without a new sheet of their own.
    void layOutSection(const Section &section)
    {
        for (const Part &part : section.parts) {
            if (const auto *band = std::get_if<Band>(&part))
                place(*band);
            else if (const auto *data = std::get_if<DataBand>(&part))
                layOutData(*data, {});
            else if (const auto *cross = std::get_if<CrossTab>(&part))
                layOutCrossTab(*cross);
            else
                layOutSection(*std::get<std::shared_ptr<const Section>>(part));
        }
    }

    // The rows of a detail band under the current master row.
    std::vector<int> detailRows(const DetailLink &link)
    {
        // The first call for a detail band indexes its whole table, so the following master rows
        // cost one lookup each. Keys are compared as text, which lets an integer 5 match a string
        // "5"; rows keep the order of the table.
        const Table &detail = *link.band->data;
        auto it = m_detailIndex.find(link.band.get());
        if (it == m_detailIndex.end()) {
            QHash<QString, std::vector<int>> index;
            const int key = detail.column(link.detailKey);
            for (int r = 0; r < int(detail.rows.size()); ++r)
                index[detail.rows[size_t(r)].value(key).toString()].push_back(r);
            it = m_detailIndex.insert(link.band.get(), std::move(index));
        }
        return it->value(m_ctx.value(link.masterKey).toString());
    }

    void layOutData(const DataBand &d, const std::optional<DetailLink> &link)
    {
        std::vector<int> rows;
        if (link) {
            rows = detailRows(*link);
        } else {
            rows.resize(d.data->rows.size());
            for (int r = 0; r < int(rows.size()); ++r)
                rows[size_t(r)] = r;
        }
        // Returning before anything is placed also leaves out the header and footer, for instance
        // under a master row without details.
        if (rows.empty())
            return;
        const Table &t = *d.data;
        std::vector<int> groupColumns;
        for (const Group &g : d.groups)
            groupColumns.push_back(t.column(g.column));
        std::vector<QHash<QString, double>> groupSums(d.groups.size());
        // The sums in force outside this band, such as those of a group footer whose sub-report is
        // being laid out; they are put back after each round of footers.
        const auto *outerGroupSums = m_ctx.m_groupSums;
        // An index rather than a reference, because nested detail bands push frames and may move
        // the vector's storage.
        const size_t frame = m_ctx.m_frames.size();
        m_ctx.m_frames.push_back({&t, rows.front()});
        // Prints the footers of group `from` and of the groups inside it, innermost first. The
        // frame goes back to the last row of the closed groups, so a footer reads their values and
        // not those of the next row.
        auto closeGroups = [&](size_t from, int lastRow) {
            m_ctx.m_frames[frame].row = lastRow;
            for (size_t g = d.groups.size(); g-- > from;) {
                m_ctx.m_groupSums = &groupSums[g];
                place(d.groups[g].footer);
            }
            m_ctx.m_groupSums = outerGroupSums;
        };

        const bool headed = d.header.height > 0;
        if (headed) {
            // Asks for the heading and one row together, so that a heading is not left alone at
            // the foot of a sheet. It joins m_repeat only once placed; sooner, a break here would
            // print it twice.
            ensureRoom(d.header.height + d.row.height);
            place(d.header);
            m_repeat.push_back(&d.header);
        }
        int prev = -1;
        for (size_t k = 0; k < rows.size(); ++k) {
            const int r = rows[k];
            size_t level = 0;
            // `level` is the outermost group whose value changed. With groups Country and City,
            // going from FR/Paris to FR/Lyon gives 1 and renews City only; from FR/Lyon to DE/Lyon
            // gives 0 and renews both, although the city is the same. Without a change it equals
            // the number of groups and nothing closes or opens. For the first row it stays 0, so
            // all headers print.
            if (prev >= 0) {
                level = d.groups.size();
                for (size_t g = 0; g < d.groups.size(); ++g)
                    if (t.rows[size_t(r)].value(groupColumns[g]) != t.rows[size_t(prev)].value(groupColumns[g])) {
                        level = g;
                        break;
                    }
                closeGroups(level, prev);
            }
            m_ctx.m_frames[frame].row = r;
            m_ctx.m_line = int(k) + 1;
            for (size_t g = level; g < d.groups.size(); ++g) {
                // The sums start again only after the footers of the previous group have used
                // them.
                groupSums[g].clear();
                ensureRoom(d.groups[g].header.height + d.row.height);
                place(d.groups[g].header);
            }
            place(d.row, [&] {
                // Each row adds to the page, to the report and to all the open groups at once, so
                // an outer group needs no adding up of the inner ones. Bands that use the same sum
                // name share its page and report figures.
                for (const Sum &s : d.sums) {
                    const double v = s.value(m_ctx);
                    m_pageSums[s.name] += v;
                    m_totals[s.name] += v;
                    for (auto &sums : groupSums)
                        sums[s.name] += v;
                }
            });
            // The row's frame is still on the stack here, which is how a detail finds its master
            // key and how its texts can read master columns.
            for (const DetailLink &detail : d.details)
                layOutData(*detail.band, detail);
            m_ctx.m_frames[frame].row = r; // the details' own rows may have moved the line
            m_ctx.m_line = int(k) + 1;
            prev = r;
        }
        // The footers come while the frame is on the last row and the heading is still in
        // m_repeat, so a footer pushed to a new sheet prints under the headings.
        closeGroups(0, prev);
        place(d.footer);
        if (headed)
            m_repeat.pop_back();
        m_ctx.m_frames.pop_back();
    }

    void layOutCrossTab(const CrossTab &c)
    {
        const Table &t = *c.data;
        const int rc = t.column(c.rowColumn), cc = t.column(c.columnColumn), vc = t.column(c.valueColumn);
        QStringList rowKeys, colKeys;
        QHash<QString, int> rowOf, colOf;
        // Collects the distinct keys in order of appearance. A row whose column value is null
        // still gets its line, but adds no column.
        for (const QVariantList &row : t.rows) {
            const QString r = row.value(rc).toString();
            if (!rowOf.contains(r)) {
                rowOf.insert(r, int(rowKeys.size()));
                rowKeys << r;
            }
            const QVariant col = row.value(cc);
            if (!col.isNull() && !colOf.contains(col.toString())) {
                colOf.insert(col.toString(), int(colKeys.size()));
                colKeys << col.toString();
            }
        }
        if (rowKeys.isEmpty())
            return;
        // Sorting moves the keys, so the maps must be renumbered before the cells are filled: B
        // and A, met in that order, have the numbers 0 and 1, then 1 and 0.
        if (c.sorted) {
            auto sortKeys = [](QStringList &keys, QHash<QString, int> &at) {
                std::sort(keys.begin(), keys.end(), [](const QString &a, const QString &b) { return a.localeAwareCompare(b) < 0; });
                for (int i = 0; i < int(keys.size()); ++i)
                    at[keys[i]] = i;
            };
            sortKeys(rowKeys, rowOf);
            sortKeys(colKeys, colOf);
        }
        // Stored row by row: with 3 columns, row 2 and column 1 are at 2 * 3 + 1 = 7. An unset
        // cell had no data and prints empty, while a sum of zero prints as a number.
        std::vector<std::optional<double>> cells(size_t(rowKeys.size() * colKeys.size()));
        for (const QVariantList &row : t.rows) {
            const QVariant col = row.value(cc);
            if (col.isNull())
                continue;
            auto &cell = cells[size_t(rowOf.value(row.value(rc).toString()) * colKeys.size() + colOf.value(col.toString()))];
            cell = cell.value_or(0) + row.value(vc).toDouble();
        }
        const std::function<QString(double)> format = c.format ? c.format : [](double v) { return QString::number(v); };

        // With 190 mm of width, row headings of 60 and cells of 25, 130 / 25 gives 5 columns per
        // sheet, and 12 columns need (12 + 4) / 5 = 3 chunks. At least one column is put on a
        // sheet even when it is too wide, and without columns the row headings still print.
        const int perSheet = std::max(1, int((bodyWidth() - c.rowHeaderWidth + 1e-9) / c.cellWidth));
        const int chunks = std::max(1, int((colKeys.size() + perSheet - 1) / perSheet));
        // A chunk prints all the rows for its columns, over several sheets if need be, before the
        // next one starts. The first chunk goes on from the current position; the later ones open
        // a sheet.
        for (int chunk = 0; chunk < chunks; ++chunk) {
            if (chunk > 0)
                newSheet();
            const int first = chunk * perSheet;
            const int last = std::min(int(colKeys.size()), first + perSheet);
            Band header;
            header.name = QStringLiteral("crossTabHeader");
            header.height = c.headerHeight;
            header.texts.push_back({QRectF(0, 0, c.rowHeaderWidth, c.headerHeight), c.corner, {}, c.headerStyle});
            for (int col = first; col < last; ++col)
                header.texts.push_back({QRectF(c.rowHeaderWidth + (col - first) * c.cellWidth, 0, c.cellWidth, c.headerHeight),
                                        colKeys[col], {}, c.headerStyle});
            ensureRoom(c.headerHeight + c.rowHeight);
            place(header);
            // m_repeat holds a pointer to this local band, so it must be taken off again before
            // the chunk ends.
            m_repeat.push_back(&header);
            for (int r = 0; r < int(rowKeys.size()); ++r) {
                Band row;
                row.name = QStringLiteral("crossTabRow");
                row.height = c.rowHeight;
                row.texts.push_back({QRectF(0, 0, c.rowHeaderWidth, c.rowHeight), rowKeys[r], {}, c.rowHeaderStyle});
                for (int col = first; col < last; ++col) {
                    const auto &cell = cells[size_t(r * colKeys.size() + col)];
                    row.texts.push_back({QRectF(c.rowHeaderWidth + (col - first) * c.cellWidth, 0, c.cellWidth, c.rowHeight),
                                         cell ? format(*cell) : QString(), {}, c.cellStyle});
                }
                place(row);
            }
            m_repeat.pop_back();
        }
    }

    // The page headers and footers, now that the number of sheets and each sheet's sums are known.
    void placePageBands()
    {
        // No data row is current any more, so a page header or footer that asks for a column
        // throws; sums and variables still work, and total() now covers the whole report.
        m_ctx.m_frames.clear();
        m_ctx.m_totalPages = int(m_out.pages.size());
        for (size_t i = 0; i < m_out.pages.size(); ++i) {
            // m_sheets and the laid pages run in parallel. m_def must be switched too, since
            // emit() takes the margins from it.
            m_def = m_sheets[i].def;
            m_ctx.m_page = int(i) + 1;
            m_ctx.m_pageSums = &m_sheets[i].sums;
            LaidPage &page = m_out.pages[i];
            for (const Band *band : {&m_def->pageHeader, &m_def->pageFooter}) {
                if (band->height <= 0 || (band->visible && !band->visible(m_ctx)))
                    continue;
                // Placed at fixed positions in the strips newSheet() set aside, with no check for
                // room and without moving m_y.
                double y = band == &m_def->pageHeader ? m_def->margins.top()
                                                      : page.size.height() - m_def->margins.bottom() - band->height;
                emit(*band, m_values, measure(*band, m_values), page, y);
            }
        }
    }

    const Report &m_report;
    Layout m_out;
    const Page *m_def = nullptr;
    // Millimetres from the top of the sheet: where the next body band goes, and the limit it must
    // not cross.
    double m_y = 0, m_bottom = 0;
    bool m_pageEmpty = true; // nothing placed under the page's repeated headings yet
    std::vector<Sheet> m_sheets; // one per laid page
    // Running sums by name: m_pageSums is emptied at each new sheet, m_totals grows through the
    // whole report.
    QHash<QString, double> m_pageSums, m_totals;
    // Ordered from the outermost band to the innermost and kept like a stack; the bands pointed to
    // must stay alive until they are popped.
    std::vector<const Band *> m_repeat; // headings of the data bands in progress, again on each new sheet
    QHash<const DataBand *, QHash<QString, std::vector<int>>> m_detailIndex;
    Context m_ctx;
    std::vector<QString> m_values; // the texts of the band being placed
    QImage m_measureDevice;
    std::vector<QFontMetricsF> m_metrics; // per style, made at the first wrapping text
    QHash<QByteArray, std::shared_ptr<const QImage>> m_images; // decoded once however often printed
};

// Throws tarsel::Error for an unknown column or a picture that cannot be decoded; no partial
// layout is returned.
Layout layOut(const Report &report)
{
    return Layouter(report).run();
}

} // namespace report
