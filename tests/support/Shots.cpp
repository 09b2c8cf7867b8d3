/*
 * Starts a screenshot program, prepares its database and saves pictures of its widgets. run
 * creates the application, has start settle the locale, folder and server check, then calls the
 * body under a message recorder; runOnDemo wraps that with a database filled by loadDemo. The
 * picture functions all end in shoot, which lets pending events run before it grabs the widget.
 */
#include "tests/support/Shots.h"

#include "platform/zip/Zip.h"
#include "tests/sql/SchemaInstall.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>

#include <clocale>
#include <cstdio>
#include <exception>

namespace shots {

int run(int &argc, char **argv, const QString &fallback, const Body &body)
{
    // QApplication removes the options it knows, such as -platform, from argc and argv, so start
    // finds the output folder in argv[1].
    QApplication app(argc, argv);
    const QString out = start(argc, argv, fallback);
    if (out.isEmpty())
        return 2;
    ui::ScopedRecordingMessages msgs;
    // rc keeps this 1 when body throws.
    int rc = 1;
    try {
        rc = body(out, msgs);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
    if (!msgs.rec.shown.isEmpty())
        std::fprintf(stderr, "messages: %s\n", qPrintable(msgs.rec.texts().join(QStringLiteral(" | "))));
    return rc;
}

int runOnDemo(int &argc, char **argv, const QString &fallback,
              const std::function<void(pg::PgConnection &conn, const QString &out)> &body)
{
    return run(argc, argv, fallback, [&](const QString &out, ui::ScopedRecordingMessages &) {
        // The database starts empty because the dump brings its own content. db is declared before
        // conn, so conn is destroyed first and the drop comes last.
        testdb::TestDatabase db(false);
        pg::PgConnection conn(loadDemo(db));
        conn.open();
        body(conn, out);
        return 0;
    });
}

QString start(int argc, char **argv, const QString &fallback)
{
    // On Unix QApplication takes the locale from the environment; resetting it afterwards makes C
    // functions read and write "1.5" with a point.
    std::setlocale(LC_NUMERIC, "C");
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : fallback;
    QDir().mkpath(out);
    if (testdb::unavailable()) {
        std::fprintf(stderr, "TARSEL_TEST_PG is not set\n");
        return QString();
    }
    return out;
}

void settle()
{
    // The 20 rounds of 20 ms take at least 400 ms. One pass would handle just the events already
    // queued, not those that painting and the window system add later.
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(20);
    }
}

bool shoot(QWidget *w, const QString &file)
{
    settle();
    if (!w->grab().save(file)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        return false;
    }
    std::printf("%s\n", qPrintable(file));
    return true;
}

void shootWindow(QWidget &w, const QString &file, const QSize &size)
{
    // The caller owns w, so a close must not delete it.
    w.setAttribute(Qt::WA_DeleteOnClose, false);
    if (size.isValid())
        w.resize(size);
    w.show();
    shoot(&w, file);
    w.hide();
}

void shootTabs(QWidget *w, QTabWidget *tabs, const QString &prefix)
{
    for (int tab = 0; tab < tabs->count(); ++tab) {
        // Skipped tabs keep their number: with tab 1 hidden, the files end in -0 and -2.
        if (!tabs->isTabVisible(tab))
            continue;
        tabs->setCurrentIndex(tab);
        shoot(w, QStringLiteral("%1-%2.png").arg(prefix).arg(tab));
    }
}

pg::PgSettings loadDemo(const testdb::TestDatabase &db)
{
    {
        QTemporaryDir tmp;
        const QString dump = tmp.path() + QStringLiteral("/backup.sql");
        ziparchive::extractEntry(QCoreApplication::applicationDirPath() + QStringLiteral("/tarseldemo.zip"),
                                 QStringLiteral("backup.sql"), dump);
        schemainstall::Conn c(db.conninfo());
        schemainstall::loadDump(c.get(), schemainstall::readFile(dump), QStringLiteral("backup.sql"));
        // The scripts run after the dump because they are installed over the objects it created.
        schemainstall::installSchema(c.get());
    }
    pg::PgSettings s = pg::PgSettings::fromConninfo(db.conninfo());
    s.searchPath = QStringLiteral("tarsel,public");
    return s;
}

} // namespace shots
