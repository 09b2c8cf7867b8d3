// The bulk importer: identifiers, JSON rows, delimiters, text and workbook loading, the posting of
// rows through the host's callbacks, and the host storing them under one imports row or not at all.
#include "importer/BulkImport.h"
#include "importer/ui/brellBulkImporter.h"
#include "platform/messages/Messages.h"
#include "platform/pg/PgConnection.h"
#include "platform/workbook/WorkbookWriter.h"
#include "tests/importer/bulk/BulkHost.h"
#include "tests/support/TestDb.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableWidget>
#include <QTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

// GoogleTest finds this by argument-dependent lookup, so it has to sit in QString's global
// namespace, not in the anonymous one below. Failed assertions then print readable text.
void PrintTo(const QString &s, std::ostream *os) { *os << s.toStdString(); }

namespace {

QString writeText(QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void. The
    // file is closed by f's destructor, so its bytes are written before the caller uses the path.
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
}

TEST(BulkImport, IdentifiersAndUniqueHeaders)
{
    EXPECT_EQ(BulkIdentifier("Titre de l'album"), "titredelalbum");
    EXPECT_EQ(BulkIdentifier("Éditeur_2"), "editeur_2");
    EXPECT_EQ(BulkIdentifier("#%!"), "");
    // Blank names become "col" and a repeat takes a number. Generated names count as taken: the
    // second blank has already become "col1", so the literal "col1" at the end turns into "col11".
    EXPECT_EQ(MakeBulkHeadersUnique({"isrc", "", "isrc", " ", "isrc", "col1"}),
              (QStringList{"isrc", "col", "isrc1", "col1", "isrc2", "col11"}));
}

TEST(BulkImport, RowObjectIsValidJson)
{
    const QString json = BulkRowJson({"a", "b", "c"}, {"back\\slash \"q\"", "line\nbreak\x01", ""});
    EXPECT_EQ(json, "{\"a\":\"back\\\\slash \\\"q\\\"\",\"b\":\"line\\nbreak\\u0001\",\"c\":\"\"}");
    // Parsing the text back proves that the escapes decode to the original characters, beyond
    // matching the expected spelling.
    const QJsonObject o = QJsonDocument::fromJson(json.toUtf8()).object();
    EXPECT_EQ(o.value("b").toString(), "line\nbreak\x01");
    EXPECT_EQ(BulkFieldDefinition(3, "isrc"), "<field name=\"\" col=\"3\" ghregex=\"isrc\" />");
}

TEST(BulkImport, Delimiters)
{
    // A "$" introduces a decimal character code, 59 being the semicolon. Without it the text must
    // be a single character, so "ab" gives a null QChar.
    EXPECT_EQ(ParseBulkDelimiter("$59"), QChar(u';'));
    EXPECT_EQ(ParseBulkDelimiter("$9"), QChar(u'\t'));
    EXPECT_EQ(ParseBulkDelimiter("|"), QChar(u'|'));
    EXPECT_TRUE(ParseBulkDelimiter("ab").isNull());
    EXPECT_EQ(BulkDelimiterText(u'\t'), "$09");
    // Semicolons win over the commas inside the texts; the earlier candidate on a tie.
    EXPECT_EQ(DetectBulkDelimiter("a;\"b,c\";d,e;f"), QChar(u';'));
    EXPECT_EQ(DetectBulkDelimiter("a,b;c"), QChar(u','));
    EXPECT_TRUE(DetectBulkDelimiter("abc").isNull());
}

TEST(BulkImport, TextLoadingAndPosting)
{
    QTemporaryDir dir;
    QByteArray text;
    // The trailing ";;" gives each line two empty fields at the end, which the column count below
    // expects to vanish.
    text += "titre;isrc;;\r\n";
    for (int i = 2; i <= 1000; ++i)
        text += QByteArray("t") + QByteArray::number(i) + ";I" + QByteArray::number(i) + ";;\r\n";
    const QString path = writeText(dir, "f.csv", text);
    QString shown;
    const TBulkGrid grid = LoadBulkText(path, QString(), 1, 300, false, &shown);
    EXPECT_EQ(shown, ";");
    EXPECT_EQ(grid.columnCount(), 2); // columns no line fills are dropped from the right
    EXPECT_EQ(grid.captions, (QStringList{"A.1 titre", "B.2 isrc"}));
    // Record 0 holds the identifiers made from the header and record n holds line n, so 300 lines
    // give 301 records.
    ASSERT_EQ(grid.records.size(), 301);
    EXPECT_EQ(grid.records[0], (QStringList{"titre", "isrc"}));

    QStringList posted;
    int starts = 0, stops = 0;
    // A success adds 1 and a failure 100, so one number tells both how many stops came and of
    // which kind.
    TBulkCallbacks cb{[&](const QString &, const QString &) { ++starts; },
                      [&](int n, const QString &json) { posted << QString::number(n) + json; },
                      [&](bool ok) { stops += ok ? 1 : 100; }};
    EXPECT_EQ(PostBulkRows(grid, 1, path, QString(), cb), 299); // lines 2 to 300 only
    EXPECT_EQ(posted.first(), "1{\"titre\":\"t2\",\"isrc\":\"I2\"}");
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(stops, 1);

    // Header on line 3: the first posted row is line 4, numbered 1.
    posted.clear();
    PostBulkRows(LoadBulkText(path, "$59", 3, 10, false, nullptr), 3, path, QString(), cb);
    EXPECT_EQ(posted.first(), "1{\"t3\":\"t4\",\"i3\":\"I4\"}");

    // A post that fails: stop(false), and the error goes on.
    TBulkCallbacks failing = cb;
    // Only post is replaced. The copied stop still refers to the same counter, and row 1 passes
    // before row 2 throws.
    failing.post = [](int n, const QString &) {
        if (n == 2)
            throw tarsel::Error("refused");
    };
    stops = 0;
    EXPECT_THROW(PostBulkRows(grid, 1, path, QString(), failing), tarsel::Error);
    EXPECT_EQ(stops, 100);

    // Ten fields a line keep ten columns; a missing file gives an empty grid.
    const QString ten = writeText(dir, "ten.txt", "a,b,c,d,e,f,g,h,i,j\n1,2,3,4,5,6,7,8,9,10\n");
    EXPECT_EQ(LoadBulkText(ten, QString(), 1, 0, false, nullptr).columnCount(), 10);
    EXPECT_TRUE(LoadBulkText(dir.filePath("none.csv"), QString(), 1, 0, false, nullptr).records.isEmpty());
}

TEST(BulkImport, WorkbookLoading)
{
    QTemporaryDir dir;
    workbook::WorkbookWriter w;
    // A sheet placed before "Data" shows that the sheet is chosen by name and not by position.
    w.addSheet("Autre").text(0, 0, "x");
    workbook::WorksheetWriter &ws = w.addSheet("Data");
    ws.text(0, 0, "UPC");
    // Writer positions count from 0, so this is column C. Column B stays empty but is kept, with a
    // blank identifier, since only empty columns at the right end are dropped.
    ws.text(0, 2, "Titre de l'album");
    // Thirteen digits must come back as plain text, with no exponent or decimals.
    ws.number(1, 0, 3760123456789.0);
    ws.text(1, 2, " Album ");
    const QString path = dir.filePath("b.xlsx");
    w.save(path);
    QStringList sheets;
    const TBulkGrid grid = LoadBulkWorkbook(path, "Data", 1, 300, &sheets);
    EXPECT_EQ(sheets, (QStringList{"Autre", "Data"}));
    EXPECT_EQ(grid.captions, (QStringList{"A.1 UPC", "B.2 ", "C.3 Titre de l'album"}));
    EXPECT_EQ(grid.records[0], (QStringList{"upc", "", "titredelalbum"}));
    EXPECT_EQ(grid.records[2], (QStringList{"3760123456789", "", "Album"}));
}

TEST(BulkImporterWindow, LoadsThePreviewAndPostsItsRows)
{
    ui::ScopedRecordingMessages messages;
    QTemporaryDir dir;
    const QString path = writeText(dir, "w.csv", "Titre;ISRC;ISRC\nA;FR1;x\nB;FR2;y\n");
    TFBulkImporter w;
    w.EFilename->setText(path);
    w.EType->setCurrentText("CSV");
    // Left empty so that LoadBulkGrid has to detect the delimiter and write it back into the
    // field.
    w.EDelim->clear();
    w.EMaxLine->setText("300");
    w.LoadBulkGrid();
    EXPECT_EQ(w.EDelim->text(), ";");
    ASSERT_EQ(w.GOriginal->rowCount(), 4); // identifiers, then lines 1 to 3
    // The grid has one column ahead of the data, so the third field sits at index 3.
    EXPECT_EQ(w.GOriginal->horizontalHeaderItem(3)->text(), "C.3 ISRC");
    // Both ISRC headers reduce to "isrc", which would put the same key twice in a JSON row. The
    // import below uses the renamed identifiers shown in the grid.
    w.bMakeHeadersUniqueClick();
    EXPECT_EQ(w.GOriginal->item(0, 3)->text(), "isrc1");
    QStringList posted;
    bool stopped = false;
    TBulkCallbacks cb{[](const QString &, const QString &) {}, [&](int, const QString &j) { posted << j; },
                      [&](bool ok) { stopped = ok; }};
    // The callbacks are kept by DoImport, which shows the window modally; close it at once.
    QTimer::singleShot(0, &w, [&w] { w.reject(); });
    // The zero timer, queued beforehand, fires in the dialog's event loop and lets this call
    // return. The callbacks survive the closing, so the import can be clicked afterwards.
    w.DoImport(cb);
    w.bImportClick();
    EXPECT_EQ(posted, (QStringList{"{\"titre\":\"A\",\"isrc\":\"FR1\",\"isrc1\":\"x\"}",
                                   "{\"titre\":\"B\",\"isrc\":\"FR2\",\"isrc1\":\"y\"}"}));
    EXPECT_TRUE(stopped);
    EXPECT_EQ(messages.rec.texts().last(), "Import done, 2 line(s)");
    // The screenshot is optional and is taken only when TARSEL_SHOTS is set to a folder.
    const QString shots = qEnvironmentVariable("TARSEL_SHOTS");
    if (!shots.isEmpty()) {
        w.resize(800, 420);
        w.show();
        QCoreApplication::processEvents();
        w.grab().save(shots + "/BulkImporter.png");
    }
}

TEST(BulkImportHost, EveryRowUnderOneImportsRowOrNothing)
{
    TARSEL_REQUIRE_DB();
    testdb::TestDatabase db;
    pg::PgSettings s = pg::PgSettings::fromConninfo(db.conninfo());
    // The queries below name their tables without a schema, so they are looked up in tarsel first.
    s.searchPath = QStringLiteral("tarsel,public");
    pg::PgConnection conn(s);
    conn.open();
    QTemporaryDir dir;
    const QString path = writeText(dir, "h.csv", "a;b\n1;2\n3;4\n5;6\n");
    // A limit of 0 loads the whole file: the header and three data lines.
    const TBulkGrid grid = LoadBulkText(path, QString(), 1, 0, false, nullptr);
    BulkHost host(conn);
    QObject sender;
    EXPECT_EQ(PostBulkRows(grid, 1, path, QString(), TFBulkImporter::hostCallbacks(&host, &sender)), 3);
    EXPECT_EQ(conn.selectValue("SELECT count(*) FROM imports WHERE type='BulkImport'").toInt(), 1);
    // Ordering inside string_agg fixes the row sequence, which SQL does not otherwise guarantee.
    // Each number is glued to its JSON, and max(idimport) picks the latest import.
    EXPECT_EQ(conn.selectValue("SELECT string_agg(rownumber||data, ',' ORDER BY rownumber) FROM bulkdata "
                               "WHERE idimport=(SELECT max(idimport) FROM imports)")
                  .toString(),
              "1{\"a\":\"1\",\"b\":\"2\"},2{\"a\":\"3\",\"b\":\"4\"},3{\"a\":\"5\",\"b\":\"6\"}");

    TBulkCallbacks failing = TFBulkImporter::hostCallbacks(&host, &sender);
    // The original post is copied out before being replaced; calling failing.post from the new
    // lambda would recurse into itself.
    const auto post = failing.post;
    failing.post = [post](int n, const QString &json) {
        // Failing on the last row lets rows 1 and 2 reach the host first, so there is something to
        // undo.
        if (n == 3)
            throw tarsel::Error("refused");
        post(n, json);
    };
    EXPECT_THROW(PostBulkRows(grid, 1, path, QString(), failing), tarsel::Error);
    // The totals remain those of the first import, 1 and 3: neither the second imports row nor its
    // two accepted rows survive.
    EXPECT_EQ(conn.selectValue("SELECT count(*) FROM imports").toInt(), 1);
    EXPECT_EQ(conn.selectValue("SELECT count(*) FROM bulkdata").toInt(), 3);
    // The failure must also close the transaction, or later work on this connection would run
    // inside it.
    EXPECT_FALSE(conn.inTransaction());
}

} // namespace
