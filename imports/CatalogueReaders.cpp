/*
 * Reads a supplier's catalogue and replays it to an ICatalogueSink as releases, titles and links.
 * The tabular formats share one path: header texts are matched to slots, a file lacking a required
 * column is refused, and each row is read into a TabRow and sent as a title, a release and their
 * link. The XML format walks its release and track elements instead and sends the release first.
 * The file is opened and checked before TCatalogueRunScope starts the run, so an unreadable or
 * unsuitable file never starts one. An error passes its text to the scope before leaving, and
 * run.end() is reached only without one.
 */
#include "imports/CatalogueReaders.h"

#include "platform/text/Wtool32.h"
#include "platform/workbook/TextFile.h"
#include "platform/workbook/Workbook.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <pugixml.hpp>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

const QString CRLF = QStringLiteral("\r\n");

// Header texts of each slot per format (empty: the format has no header for it).
struct SlotTexts
{
    // The first two are the names shown in the message about missing columns, csvName for the text
    // format and name for the others. The remaining three hold the accepted headers of each
    // format, alternatives separated by "|".
    const char *name;
    const char *csvName;
    const char *believeWorkbook;
    const char *believeCsv;
    const char *universal;
};
// Indexed by slot number, so the rows must stay in the order of TCatalogueSlot. The texts are
// decoded as UTF-8, which the accented reference name needs.
const SlotTexts kSlots[slCount] = {
    {"UPC", "UPC", "UPC", "UPC|DATA_ALBUM::CV_DIGITAL_UPC|D_ALBUM_DIGITAL_BARCODE_EX", "RELEASES UPC"},
    {"ReleaseTitle", "ReleaseTitle", "Title|Release name", "Title|Release name|DATA_ALBUM::D_ALBUM_TITLE_EN|D_ALBUM_TITLE_EX",
     "RELEASES TITLE"},
    {"ReleaseArtist", "ReleaseArtist", "Artist|Release artist",
     "Artist|Release artist|DATA_ALBUM::SLU_ARTISTS_NAME_FULL|D_ALBUM_ARTIST_EX", "RELEASES ARTIST LIST"},
    {"ReleaseLabel", "Release label", "Label|Release label", "Label|Release label|DATA_ALBUM::LU_LABEL_NAME|D_TRACK_LABEL_EX",
     "RELEASES P NOTICE COMPANY NAME"},
    {"ISRC", "ISRC", "ISRC", "ISRC|D_ISRC|D_TRACK_ISRC_EX", "ISRC"},
    {"TrackTitle", "TrackTitle", "Track title|Track name", "Track title|Track name|D_COMPLETE_TITLE|D_TRACK_TITLE_EX",
     "RESOURCE TITLE"},
    {"TrackArtist", "TrackArtist", "Track artist name|Track artist",
     "Track artist name|Track artist|D_ARTIST|D_TRACK_ARTIST_EX", "ARTIST"},
    {"TrackVersion", "TrackVersion", "Track version", "Track version|DATA_TRACK::D_TRACK_VERSION|EMPTY_02", ""},
    {"DisplayUPC", "Display UPC", "Display UPC", "Display UPC|DATA_ALBUM::D_EAN_UPC", "RELEASES UPC SUR 12D"},
    {"PhysicalISRC", "PhysicalISRC", "Physical ISRC", "Physical ISRC", ""},
    {"NumberOfTracks", "NumberOfTracks", "# Tracks", "# Tracks|DATA_ALBUM::D_TRACK_AMOUNT|D_ALBUM_TRACK_AMOUNT_EX",
     "RELEASES TOTAL TRACKS"},
    {"Réf album", "Réf album", "", "D_ALBUM_CAT_NO_EX", ""},
};
// The order in which the slots are tried on a header text.
const TCatalogueSlot kMatchOrder[slCount] = {slUPC,          slReleaseTitle, slReleaseArtist, slReleaseLabel,
                                             slISRC,         slTrackArtist,  slTrackTitle,    slTrackVersion,
                                             slDisplayUPC,   slPhysicalISRC, slNumberOfTracks, slRefAlbum};

// The first comparison leans on the order of the slots: UPC to TrackArtist come first and are
// required in each tabular format. The version is required except for Universal, which has no
// header text for it.
bool isRequired(TCatalogueFormat f, int slot)
{
    if (slot <= slTrackArtist)
        return true;
    return slot == slTrackVersion && f != TCatalogueFormat::Universal;
}

// The slots a format knows (the reference exists in the text format only).
int slotsOf(TCatalogueFormat f)
{
    // Works as a count because slRefAlbum is the last slot: stopping at its number leaves out that
    // slot alone.
    return f == TCatalogueFormat::BelieveCsv ? slCount : slRefAlbum;
}

const char *textsOf(TCatalogueFormat f, const SlotTexts &s)
{
    switch (f) {
    case TCatalogueFormat::BelieveWorkbook: return s.believeWorkbook;
    case TCatalogueFormat::BelieveCsv: return s.believeCsv;
    case TCatalogueFormat::Universal: return s.universal;
    // IDOL files are XML and have no header line, so the format has no texts and falls through to
    // the empty string.
    case TCatalogueFormat::Idol: break;
    }
    return "";
}

// One anchored, case-sensitive expression per slot, the texts taken literally.
std::vector<QRegularExpression> slotPatterns(TCatalogueFormat f)
{
    std::vector<QRegularExpression> out;
    for (int i = 0; i < slCount; ++i) {
        const QString texts = QString::fromUtf8(textsOf(f, kSlots[i]));
        if (texts.isEmpty() || i >= slotsOf(f)) {
            // An empty expression keeps the place of a slot without header, so that the list can
            // still be indexed by slot number.
            out.emplace_back();
            continue;
        }
        QStringList alts;
        for (const QString &t : texts.split(u'|'))
            alts << QRegularExpression::escape(t);
        // The brackets make both anchors hold for each alternative. "Title|Release name" becomes
        // ^(Title|Release name)$ once escaped, which accepts "Title" but not "Track title" or
        // "Title 2"; without them, "Title 2" would pass.
        out.emplace_back(QStringLiteral("^(") + alts.join(u'|') + QStringLiteral(")$"));
    }
    return out;
}

// Number of tracks: the value read as a number (0 when blank or not a number), rounded half to even.
int trackCountOf(const workbook::Cell &cell)
{
    // Stays 0 for cell types other than number, date and text. A date is accepted because a plain
    // count in a cell formatted as a date is still a number underneath.
    double v = 0;
    if (cell.type == workbook::CellType::Number || cell.type == workbook::CellType::Date)
        v = cell.number;
    else if (cell.type == workbook::CellType::Text)
        TryStrToFloatZero(cell.text.trimmed(), v);
    // In the default rounding mode 2.5 gives 2 and 3.5 gives 4.
    return int(std::nearbyint(v));
}

// The values of one tabular row as the readers use them, already cleaned.
struct TabRow
{
    QString isrc, isrc2, upc, upc2, ref;
    // These texts keep their quotes as read; the sink and rowMessage take them off.
    QString trackTitle, trackArtist, trackVersion, releaseTitle, releaseArtist, label;
    // Kept as read beside upc2, because universalRow must tell a blank display code from a real
    // one, while upc2 falls back on the UPC when the column is absent.
    QString displayUpcRaw;
    int tracks = 0;
};

// Gives the user the codes and names needed to find the failing row in the file. The long texts
// are cut to keep the message readable.
QString rowMessage(const QString &error, const TabRow &r)
{
    return error + CRLF + QStringLiteral("isrc=") + r.isrc + QStringLiteral(" upc=") + r.upc
        + QStringLiteral(" DisplayUPC=") + r.upc2 + QStringLiteral(" PhysicalISRC=") + r.isrc2 + CRLF
        + QStringLiteral(" titre=") + UnquoteTrim(r.trackTitle).left(60) + QStringLiteral(" artiste=")
        + UnquoteTrim(r.trackArtist).left(60) + CRLF + QStringLiteral(" support=")
        + UnquoteTrim(r.releaseTitle).left(80) + QStringLiteral(" artiste=") + UnquoteTrim(r.releaseArtist).left(40);
}

// Reads the slots of a row through a cell accessor (column -> text, number of tracks).
template <class TextAt, class TracksAt>
TabRow readRow(const TCatalogueColumns &c, TextAt text, TracksAt tracks)
{
    // An absent column is -1. The optional slots are tested here before use, except the version,
    // which Universal files lack: it relies on the accessor returning an empty text for a negative
    // column.
    TabRow r;
    r.isrc = CleanIsrc(text(c[slISRC]));
    // Without a second column the main code stands in for it. When the column is there but the
    // cell is blank, the value stays empty and the sink does the same substitution.
    r.isrc2 = c[slPhysicalISRC] >= 0 ? CleanIsrc(text(c[slPhysicalISRC])) : r.isrc;
    r.upc = UnquoteTrim(text(c[slUPC]));
    r.displayUpcRaw = c[slDisplayUPC] >= 0 ? text(c[slDisplayUPC]) : QString();
    r.upc2 = c[slDisplayUPC] >= 0 ? UnquoteTrim(r.displayUpcRaw) : r.upc;
    r.ref = c[slRefAlbum] >= 0 ? UnquoteTrim(text(c[slRefAlbum])) : QString();
    r.trackTitle = text(c[slTrackTitle]);
    r.trackArtist = text(c[slTrackArtist]);
    r.trackVersion = text(c[slTrackVersion]);
    r.releaseTitle = text(c[slReleaseTitle]);
    r.releaseArtist = text(c[slReleaseArtist]);
    r.label = text(c[slReleaseLabel]);
    r.tracks = c[slNumberOfTracks] >= 0 ? tracks(c[slNumberOfTracks]) : 0;
    return r;
}

// The calls of one row, per format.
void believeRow(ICatalogueSink &sink, const TabRow &r, bool withRef)
{
    const QString sig = QStringLiteral("BELIEVE");
    int idtitre = 0, idsupport = 0;
    // A row needs a key to be found again at the next run: a UPC, or in the text format a
    // reference as well.
    const bool keyed = withRef ? (!r.upc.isEmpty() || !r.ref.isEmpty()) : !r.upc.isEmpty();
    if (keyed && !r.isrc.isEmpty())
        idtitre = sink.FindOrCreateTitle(sig, r.isrc, r.isrc2, r.upc, r.upc2, QString(), r.trackTitle, r.trackArtist,
                                         r.label, r.trackVersion);
    if (keyed)
        idsupport = sink.FindOrCreateRelease(sig, r.upc, r.upc2, QString(), r.releaseTitle, r.releaseArtist, r.label,
                                             r.ref, r.tracks);
    // Called for each row, even one that made nothing: the ids are then 0 and the sink leaves the
    // link out.
    sink.LinkReleaseAndTitle(idsupport, idtitre);
}

// This format has no physical ISRC, so the ISRC is given twice. The display UPC plays two parts:
// second UPC for the title, but other code for the release, whose second UPC is left empty.
void universalRow(ICatalogueSink &sink, const TabRow &r)
{
    const QString sig = QStringLiteral("UNIVERSAL");
    int idtitre = 0, idsupport = 0;
    if (!r.upc.isEmpty() && !r.isrc.isEmpty())
        idtitre = sink.FindOrCreateTitle(sig, r.isrc, r.isrc, r.upc, r.upc2, QString(), r.trackTitle, r.trackArtist,
                                         r.label, QString());
    if (!r.upc.isEmpty()) {
        QString artist = r.releaseArtist;
        // Removes the label wherever it occurs, not just at the start: "Artist: A, Artist: B"
        // becomes "A, B".
        artist.remove(QStringLiteral("Artist: "));
        // A blank display code must give no code at all. Padded, it would become twelve zeros, and
        // unrelated releases without a display code would be found under that same code.
        const QString other = r.displayUpcRaw.trimmed().isEmpty()
            ? QString()
            : PadLeftTo(UnquoteTrim(r.displayUpcRaw), u'0', 12);
        idsupport = sink.FindOrCreateRelease(sig, r.upc, QString(), other, r.releaseTitle, artist, r.label, QString(),
                                             r.tracks);
    }
    sink.LinkReleaseAndTitle(idsupport, idtitre);
}

// Never returns normally. The scope gets the reason before the throw because it cannot see the
// exception itself; the caller receives an ECatalogueRow with the same text, whatever the first
// type was.
void rowFailed(TCatalogueRunScope &run, const std::exception &e, const TabRow &r)
{
    const QString text = rowMessage(tarsel::errorText(e), r);
    run.setReason(text);
    throw ECatalogueRow(text);
}

// Must be called before the run scope is created, so that a refused file leaves no trace in the
// sink.
void checkColumns(TCatalogueFormat f, const TCatalogueColumns &c)
{
    const QString refusal = MissingCatalogueColumns(f, c);
    if (!refusal.isEmpty())
        throw ECatalogueFormat(refusal);
}

// The path of both workbook formats, which differ in their headers, their progress steps and the
// calls made for a row.
void importWorkbook(TCatalogueFormat format, const QString &fileName, ICatalogueSink &sink)
{
    const std::unique_ptr<workbook::Workbook> book = workbook::Workbook::open(fileName);
    // The whole first sheet is read before anything starts.
    std::vector<workbook::Row> rows;
    // The index of the last row that holds data, so that empty rows after it are not walked
    // through. It stays -1 for a sheet without data.
    int lastRow = -1;
    if (book->sheetCount() > 0) {
        const std::unique_ptr<workbook::RowReader> reader = book->rows(0);
        workbook::Row row;
        while (reader->next(row)) {
            if (row.holdsData())
                lastRow = row.index;
            rows.push_back(std::move(row));
            // The row has just been moved from and its content is unspecified, so the reader gets
            // a fresh one.
            row = workbook::Row();
        }
    }
    QStringList header;
    // The reader may skip rows, so the first one delivered is not always the first of the sheet.
    // If row 0 is missing the header stays empty, and checkColumns then refuses the file.
    if (!rows.empty() && rows.front().index == 0)
        for (int col = 0; col < rows.front().columnCount(); ++col)
            header << rows.front().cell(col).text;
    const TCatalogueColumns cols = FindCatalogueColumns(format, header);
    checkColumns(format, cols);

    const bool believe = format == TCatalogueFormat::BelieveWorkbook;
    TCatalogueRunScope run(sink, believe ? QStringLiteral("BELIEVE") : QStringLiteral("UNIVERSAL"));
    sink.progressMax(std::max(lastRow, 0));
    const workbook::Row empty;
    size_t next = (!rows.empty() && rows.front().index == 0) ? 1 : 0;
    // Walks the sheet's row numbers, not the list. With rows 0, 1 and 3 delivered, number 2 is
    // played as the empty row, which makes no title and no release. This keeps the progress in
    // step with the sheet.
    for (int r = 1; r <= lastRow; ++r) {
        if (sink.interrupted())
            break;
        const workbook::Row *row = &empty;
        // Taken only when its number is reached, which needs the rows in ascending order.
        if (next < rows.size() && rows[next].index == r)
            row = &rows[next++];
        // The Believe workbook reports one row in ten, at 10, 20 and so on; Universal reports each
        // row.
        if (!believe || r % 10 == 0)
            sink.progress(r, r);
        const TabRow values = readRow(
            cols, [row](int c) { return c < 0 ? QString() : row->cell(c).text; },
            [row](int c) { return trackCountOf(row->cell(c)); });
        try {
            if (believe)
                believeRow(sink, values, false);
            else
                universalRow(sink, values);
        } catch (const std::exception &e) {
            // Stops the whole import at the first row the sink refuses, with that row's values in
            // the message.
            rowFailed(run, e, values);
        }
    }
    // An interrupted loop comes here too and ends like a complete one: the rows already sent stay.
    run.end();
}

} // namespace

// Index 1 or 2 imposes a format whatever the file is called. With another index the extension
// decides, in any case: "Sales.XLSX" is read as a workbook, and a name without extension as text.
TCatalogueFormat CatalogueFormatFor(int typeIndex, const QString &fileName)
{
    switch (typeIndex) {
    case 1: return TCatalogueFormat::Idol;
    case 2: return TCatalogueFormat::Universal;
    default: break;
    }
    const QString ext = QFileInfo(fileName).suffix().toLower();
    return (ext == u"xls" || ext == u"xlsx") ? TCatalogueFormat::BelieveWorkbook : TCatalogueFormat::BelieveCsv;
}

// Gives the column number of each slot, counted from 0, or -1 when no header matches.
TCatalogueColumns FindCatalogueColumns(TCatalogueFormat format, const QStringList &header)
{
    TCatalogueColumns cols;
    cols.fill(-1);
    const std::vector<QRegularExpression> patterns = slotPatterns(format);
    for (int col = 0; col < header.size(); ++col) {
        const QString &h = header[col];
        if (h.isEmpty())
            continue;
        for (TCatalogueSlot s : kMatchOrder) {
            // The first test is needed because an empty expression matches any text, and a slot
            // unknown to the format would then take columns.
            if (!patterns[s].pattern().isEmpty() && patterns[s].match(h).hasMatch()) {
                // With "UPC" in columns 0 and 5, the slot ends up at 5. The break keeps one column
                // from serving two slots.
                cols[s] = col; // a later column takes the slot again
                break;
            }
        }
    }
    return cols;
}

// Returns an empty text when the file is acceptable. An absent optional column does not refuse a
// file by itself, but it is listed once a required one is missing: a workbook without "# Tracks"
// passes, while one without "ISRC" as well is refused and both names are shown.
QString MissingCatalogueColumns(TCatalogueFormat format, const TCatalogueColumns &columns)
{
    bool refused = false;
    QStringList absent;
    for (int s = 0; s < slotsOf(format); ++s) {
        if (columns[s] >= 0)
            continue;
        refused = refused || isRequired(format, s);
        absent << QString::fromUtf8(format == TCatalogueFormat::BelieveCsv ? kSlots[s].csvName : kSlots[s].name);
    }
    if (!refused)
        return QString();
    const QString sep = format == TCatalogueFormat::BelieveWorkbook ? CRLF : QStringLiteral(",");
    return QStringLiteral("Ce fichier n'est pas au bon format, colonnes non trouvées : ") + absent.join(sep) + CRLF
        + QStringLiteral("contactez le support technique");
}

// Trims only what it takes out of quotes: "  Abc " in quotes gives Abc, while the same text
// without quotes comes back with its blanks. A single quote mark is too short to be a pair and is
// left alone.
QString UnquoteTrim(const QString &value)
{
    if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
        return value.mid(1, value.size() - 2).trimmed();
    return value;
}

QString CleanIsrc(const QString &value)
{
    return NormaliseIsrc(UnquoteTrim(value));
}

// Upper case comes first, because the filter keeps only 0-9 and A-Z and would drop small letters.
// "fr-z03-98-00212" gives "FRZ039800212", so codes written with or without separators compare
// equal.
QString NormaliseIsrc(const QString &value)
{
    const QString up = value.toUpper();
    QString out;
    out.reserve(up.size());
    for (QChar c : up)
        if ((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z'))
            out += c;
    return out;
}

void ImportBelieveWorkbook(const QString &fileName, ICatalogueSink &sink)
{
    importWorkbook(TCatalogueFormat::BelieveWorkbook, fileName, sink);
}

void ImportUniversalWorkbook(const QString &fileName, ICatalogueSink &sink)
{
    importWorkbook(TCatalogueFormat::Universal, fileName, sink);
}

void ImportBelieveCsv(const QString &fileName, ICatalogueSink &sink)
{
    const QStringList lines = workbook::readTextLines(fileName, workbook::TextEncoding::utf8());
    const QChar sep = u';', quote = u'"';
    QStringList header;
    // Fields are asked for from 1 while the list counts from 0, so field 1 becomes column 0. A
    // header beyond the fiftieth field is not seen.
    if (!lines.isEmpty())
        for (int n = 1; n <= 50; ++n)
            header << icwq(lines.front(), n, sep, quote);
    const TCatalogueColumns cols = FindCatalogueColumns(TCatalogueFormat::BelieveCsv, header);
    checkColumns(TCatalogueFormat::BelieveCsv, cols);

    TCatalogueRunScope run(sink, QStringLiteral("BELIEVE"));
    const int rows = std::max(int(lines.size()) - 1, 0);
    sink.progressMax(rows);
    for (int r = 1; r <= rows; ++r) {
        if (sink.interrupted())
            break;
        sink.progress(r, r);
        // Each line is one record, so a quoted field cannot run over a line break.
        const QStringList fields = SplitQuotedLine(lines[r], sep, quote);
        // value() gives an empty text for a column past the end, so a line with fewer fields than
        // the header is read as if the rest were blank.
        const auto text = [&fields](int c) { return c < 0 ? QString() : fields.value(c); };
        // Wraps the text in a cell so that both tabular paths turn a track count into a number by
        // the same rule.
        const TabRow values = readRow(cols, text, [&text](int c) {
            workbook::Cell cell;
            cell.type = workbook::CellType::Text;
            cell.text = text(c);
            return trackCountOf(cell);
        });
        try {
            believeRow(sink, values, true);
        } catch (const std::exception &e) {
            rowFailed(run, e, values);
        }
    }
    run.end();
}

namespace {

// The text of an element: its text and CDATA children, all of them.
QString elementText(const pugi::xml_node &n)
{
    // The pieces are joined as bytes and decoded once. Text inside nested elements is not taken.
    QByteArray out;
    for (const pugi::xml_node &c : n.children())
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata)
            out += c.value();
    return QString::fromUtf8(out);
}

// The last child element of that name (the last one counts), null when none.
pugi::xml_node lastChild(const pugi::xml_node &n, const char *name)
{
    pugi::xml_node found;
    for (const pugi::xml_node &c : n.children(name))
        found = c;
    return found;
}

// A missing child gives a null node, which has no children, so the result is simply empty. The
// same holds for a missing attribute in attr() below.
QString childText(const pugi::xml_node &n, const char *name)
{
    return elementText(lastChild(n, name));
}

QString attr(const pugi::xml_node &n, const char *name)
{
    return QString::fromUtf8(n.attribute(name).value());
}

} // namespace

// Sends each release and then its tracks, unlike the tabular formats, where each row repeats its
// release. A record that no code could find again is logged and left out rather than created anew
// at each run.
void ImportIdolXml(const QString &fileName, ICatalogueSink &sink)
{
    pugi::xml_document doc;
    // Comments stay nodes of the document (they count in the progress); pugixml resolves no external
    // entity whatever the options, and no DTD-reading parser may take its place here.
    const pugi::xml_parse_result parsed =
        doc.load_file(fileName.toLocal8Bit().constData(), pugi::parse_default | pugi::parse_comments);
    if (!parsed)
        throw ECatalogueXml(QStringLiteral("%1 : %2 (position %3)")
                                .arg(fileName, QString::fromUtf8(parsed.description()))
                                .arg(qint64(parsed.offset)));
    const pugi::xml_node root = doc.document_element();
    const QString sig = QStringLiteral("IDOL");

    TCatalogueRunScope run(sink, sig);
    int nodes = 0;
    for (const pugi::xml_node &n : root.children())
        (void)n, ++nodes;
    // Positions count from 0, so the maximum is the last index: three nodes give 2.
    sink.progressMax(nodes - 1);
    int index = -1, releases = 0, skipped = 0, skippedTracks = 0;
    try {
        for (const pugi::xml_node &rel : root.children()) {
            ++index;
            if (sink.interrupted())
                break;
            // Comments and other elements only move the progress on, so that it still reaches its
            // maximum.
            if (rel.type() != pugi::node_element || std::strcmp(rel.name(), "release") != 0) {
                sink.progress(index, releases);
                continue;
            }
            ++releases;
            sink.progress(index, releases);
            const QString idolId = attr(rel, "idol_id"), label = attr(rel, "label_id");
            const QString upc = childText(rel, "upc");
            if (upc.trimmed().isEmpty() && idolId.isEmpty()) {
                // Nothing could find it again: created anew at every run, so it is left out.
                ++skipped;
                sink.log(QStringLiteral("support \"%1\" sans UPC ni idol_id : ignoré").arg(childText(rel, "title")));
                continue;
            }
            // -1 tells the sink that the number of tracks is unknown, so a new release gets null
            // there and a found one keeps its value.
            const int idsupport = sink.FindOrCreateRelease(sig, upc, QString(), idolId, childText(rel, "title"),
                                                           childText(rel, "artist"), label, QString(), -1);
            // The interruption is looked at before each "tracks" element, not before each track,
            // so a list that has been started is sent to its end.
            for (const pugi::xml_node &tracks : rel.children()) {
                if (sink.interrupted())
                    break;
                if (tracks.type() != pugi::node_element || std::strcmp(tracks.name(), "tracks") != 0)
                    continue;
                for (const pugi::xml_node &track : tracks.children()) {
                    sink.progress(index, releases);
                    if (track.type() != pugi::node_element || std::strcmp(track.name(), "track") != 0)
                        continue;
                    const QString isrc = childText(track, "isrc_code"), trackId = attr(track, "idol_id");
                    if (isrc.isEmpty() && trackId.isEmpty()) {
                        // No key finds it again (UPC+ISRC keys need an ISRC): made anew at every run.
                        ++skippedTracks;
                        sink.log(QStringLiteral("titre \"%1\" sans ISRC ni idol_id : ignoré").arg(childText(track, "title")));
                        continue;
                    }
                    // The label and the UPC come from the release, since they are not read from
                    // the track. With an empty ISRC the sink makes no UPC+ISRC key and uses
                    // trackId alone.
                    const int idtitre = sink.FindOrCreateTitle(sig, isrc, QString(), upc, QString(), trackId,
                                                               childText(track, "title"), childText(track, "artist"),
                                                               label, QString());
                    sink.LinkReleaseAndTitle(idsupport, idtitre);
                }
            }
        }
    } catch (const std::exception &e) {
        // One handler serves the whole walk, so the reason carries no details of the record, and
        // the exception keeps its own type.
        run.setReason(tarsel::errorText(e));
        throw;
    }
    // The totals are logged before run.end(), so they are in the journal when the run closes,
    // interrupted or not.
    if (skipped > 0)
        sink.log(QStringLiteral("%1 support(s) sans UPC ni idol_id ignoré(s)").arg(skipped));
    if (skippedTracks > 0)
        sink.log(QStringLiteral("%1 titre(s) sans ISRC ni idol_id ignoré(s)").arg(skippedTracks));
    run.end();
}

void ImportCatalogue(TCatalogueFormat format, const QString &fileName, ICatalogueSink &sink)
{
    // Has no default, so a compiler that warns about unhandled enumerators points here when a
    // format is added.
    switch (format) {
    case TCatalogueFormat::BelieveWorkbook: ImportBelieveWorkbook(fileName, sink); break;
    case TCatalogueFormat::BelieveCsv: ImportBelieveCsv(fileName, sink); break;
    case TCatalogueFormat::Universal: ImportUniversalWorkbook(fileName, sink); break;
    case TCatalogueFormat::Idol: ImportIdolXml(fileName, sink); break;
    }
}
