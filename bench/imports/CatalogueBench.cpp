// The catalogue import of a generated Believe workbook (titles on releases of ten tracks) into a
// fresh database, then again (everything found), in rows per second; beside the second run its
// floor: the same workbook read by platform/workbook alone plus one SELECT over all its codes.
// Needs TARSEL_TEST_PG (a server holding the tests' "tarsel_template"); without it the bench says so.
//
//   bench_catalogue_import [titles]        (default 100000)

#include "foundation/Codes.h"
#include "imports/CatalogueImport.h"
#include "imports/CatalogueReaders.h"
#include "imports/ui/CodeRegistry.h"
#include "platform/messages/Messages.h"
#include "platform/pg/PgConnection.h"
#include "platform/workbook/Workbook.h"
#include "platform/workbook/WorkbookWriter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

namespace {

// Builds its input from scratch: a workbook whose every value derives from the row number, and a
// database copied from the template for this process alone. The import then runs twice over the
// same connection, so the second run meets the codes left by the first. The floor comes last, when
// its SELECT has the same stored codes to look for. The database is dropped on success and on
// failure alike.
QString withDb(const QString &conninfo, const QString &db)
{
    // Expects keyword=value pairs, as the new name is appended in that form. "host=h dbname=a
    // user=u" with db "b" becomes "host=h user=u dbname=b".
    QString ci = conninfo;
    ci.replace(QRegularExpression(QStringLiteral("(^|\\s)dbname=\\S+")), QString());
    return ci.trimmed() + QStringLiteral(" dbname=") + db;
}

QString generate(const QString &path, int titles)
{
    workbook::WorkbookWriter w;
    workbook::WorksheetWriter &ws = w.addSheet(QStringLiteral("Catalogue"));
    const QStringList header{"UPC", "Release name", "Artist", "Label", "ISRC", "Track name", "Track artist",
                             "Track version", "# Tracks"};
    for (int c = 0; c < header.size(); ++c)
        ws.text(0, c, header[c]);
    for (int i = 0; i < titles; ++i) {
        // Row 0 holds the headings, hence i + 1. Titles 0 to 9 share release 0 and UPC
        // 3700000000000; title 10 opens release 1 with the next UPC. A double holds 13-digit
        // integers exactly.
        const int r = i + 1, release = i / 10;
        ws.number(r, 0, 3700000000000.0 + release);
        ws.text(r, 1, QStringLiteral("Album %1").arg(release));
        ws.text(r, 2, QStringLiteral("Artiste %1").arg(release % 997));
        ws.text(r, 3, QStringLiteral("Label"));
        // The number is padded to seven digits, so title 12 gets FR-B24-0000012. The hyphens are
        // left for the reading side to deal with.
        ws.text(r, 4, QStringLiteral("FR-B24-%1").arg(i, 7, 10, QChar(u'0')));
        ws.text(r, 5, QStringLiteral("Piste %1").arg(i));
        ws.text(r, 6, QStringLiteral("Artiste %1").arg(release % 997));
        ws.text(r, 7, QString());
        ws.number(r, 8, 10);
    }
    w.save(path);
    return path;
}

double importOnce(pg::PgConnection &conn, const QString &file)
{
    // Made anew for each run and before the clock starts, so their construction is not part of the
    // measured time.
    TCodes codes(conn);
    TCodeRegistry registry(codes);
    TCatalogueImport run(conn, registry);
    run.setFileName(file);
    QElapsedTimer t;
    t.start();
    ImportBelieveWorkbook(file, run);
    return t.nsecsElapsed() / 1e9;
}

double floorOnce(pg::PgConnection &conn, const QString &file)
{
    QElapsedTimer t;
    t.start();
    const auto book = workbook::Workbook::open(file);
    const auto reader = book->rows(0);
    workbook::Row row;
    QStringList all;
    while (reader->next(row)) {
        if (row.index == 0)
            continue;
        // Three keys a row: the UPC, the cleaned ISRC and the two joined by '+'. Nothing is
        // deduplicated, so 100,000 titles send 300,000 array elements and each UPC goes ten times.
        const QString upc = row.cell(0).text, isrc = CleanIsrc(row.cell(4).text);
        all << upc << isrc << upc + u'+' + isrc;
    }
    conn.exec(QStringLiteral("SELECT idcode FROM codes WHERE code = ANY(:codes::text[])"), {{QStringLiteral("codes"), all}});
    return t.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int titles = argc > 1 ? std::atoi(argv[1]) : 100000;
    const QString server = qEnvironmentVariable("TARSEL_TEST_PG");
    if (server.isEmpty()) {
        std::printf("bench_catalogue_import: TARSEL_TEST_PG not set, nothing measured\n");
        return 0;
    }
    ui::RecordingMessages quiet;
    ui::setMessages(&quiet);
    QTemporaryDir dir;
    const QString file = generate(dir.filePath(QStringLiteral("catalogue.xlsx")), titles);

    // The process id keeps benches running side by side from asking for the same database name.
    const QString db = QStringLiteral("bench_catalogue_%1").arg(QCoreApplication::applicationPid());
    pg::PgConnection admin(pg::PgSettings::fromConninfo(server));
    admin.open();
    admin.execRaw(QStringLiteral("CREATE DATABASE %1 TEMPLATE tarsel_template").arg(pg::quoteIdent(db)));
    int status = 0;
    try {
        pg::PgSettings s = pg::PgSettings::fromConninfo(withDb(server, db));
        s.searchPath = QStringLiteral("tarsel,public");
        pg::PgConnection conn(s);
        conn.open();
        // The order matters: the first run has to fill the database before the second can measure
        // an import that finds its rows.
        const double first = importOnce(conn, file);
        const double second = importOnce(conn, file);
        const double floor = floorOnce(conn, file);
        std::printf("titles %d on %d releases\n", titles, (titles + 9) / 10);
        std::printf("first run   %8.2f s  %10.0f rows/s\n", first, titles / first);
        std::printf("second run  %8.2f s  %10.0f rows/s\n", second, titles / second);
        std::printf("floor       %8.2f s  %10.0f rows/s  (workbook read + one SELECT ... = ANY)\n", floor, titles / floor);
        std::printf("second run / floor = %.2f (goal <= 3)\n", second / floor);
        conn.close();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", tarsel::errorText(e).toUtf8().constData());
        status = 1;
    }
    // PostgreSQL refuses to drop a database still in use. conn lives inside the try block, so it
    // is gone by now even after an exception, and the drop goes through the admin connection.
    admin.execRaw(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(pg::quoteIdent(db)));
    ui::setMessages(nullptr);
    return status;
}
