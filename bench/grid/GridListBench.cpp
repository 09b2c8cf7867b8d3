// The sales list of a million rows on the server, opened by the list frame with the "default"
// sales template, against psql running the same statement:
//   first screen: the first chunk shown in the grid     vs  psql's first 100 rows (FETCH_COUNT=100, read as head does)
//   full load:    every row in the grid                 vs  psql's whole result into /dev/null
//   peak memory:  the list process's peak resident set  vs  psql's
// Each measure runs in a child process of its own (peak memory from wait4, as /usr/bin/time -v
// reports it), three times; the median is kept. Needs TARSEL_TEST_PG (a server holding the
// database "tarsel_template" of the tests); without it the bench says so and ends.
//
//   bench_grid_list [rows]        (default 1000000)

#include "catalogue/frameSmartList.h"
#include "catalogue/slh_ventes.h"
#include "foundation/Utils_Registry.h"
#include "platform/messages/Messages.h"
#include "platform/pg/PgConnection.h"
#include "platform/registry/Registry.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Compares the list frame with psql by running both as child processes of one program, which is
// also the frame's child when started with --grid-child. main creates and fills a temporary
// database, runs the frame's children, then psql, and prints medians and ratios. That order
// matters: the child writes the statement it ran to a file, which psql replays. Results come back
// as text on a pipe and as the usage figures of wait4. The variable below hands the parent's
// environment to the spawned programs.
extern char **environ;

namespace {

// Removes an existing dbname and appends the new one: host=h dbname=a user=u with db x gives
// host=h user=u dbname=x. Expects the key=value form of a connection string.
QString withDb(const QString &conninfo, const QString &db)
{
    QString ci = conninfo;
    ci.replace(QRegularExpression(QStringLiteral("(^|\\s)dbname=\\S+")), QString());
    return ci.trimmed() + QStringLiteral(" dbname=") + db;
}

// Peak resident set of this process in kB, from a line such as VmHWM: 51200 kB; -1 when the file
// or the line is absent. It is a high-water mark, so the moment of the call matters.
long vmHwmKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// The child: opens the sales list with its default template and reports
// "first_ms full_ms rows peak_kb baseline_kb"; the statement goes to sqlFile.
int gridChild(const QString &conninfo, const QString &sqlFile)
{
    // Must be set before QApplication is constructed, which picks the platform then; offscreen
    // needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps references to argc and argv, so they must outlive it.
    int argc = 1;
    char name[] = "bench_grid_list";
    char *argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QTemporaryDir regDir;
    registry::setRootFolder(regDir.path());
    RegistryPrefix = QStringLiteral("Software\\Brell\\Tarsel");
    ui::ScopedRecordingMessages msgs;
    pg::PgConnection conn(pg::PgSettings::fromConninfo(conninfo));
    conn.setSearchPath(QStringLiteral("tarsel,public"));
    conn.open();
    TfrmSmartList frame([&conn]() -> pg::PgConnection & { return conn; });
    frame.resize(1200, 800);
    frame.show();
    // Handles the pending show and paint events now, so that opening the empty window is not
    // counted in the times.
    app.processEvents();
    QString active = QStringLiteral("default");
    const int id = ResolveListTemplate(conn, active, QStringLiteral("ventes"));
    const long baseline = vmHwmKb();

    QElapsedTimer clock;
    qint64 firstMs = -1, fullMs = -1, rows = 0;
    QObject::connect(frame.GList->model(), &QAbstractItemModel::rowsInserted, &frame, [&] {
        if (firstMs >= 0)
            return;
        // repaint draws at once; update would queue the drawing, and the clock would be read too
        // early.
        frame.GList->view()->viewport()->repaint(); // the first screen drawn
        firstMs = clock.elapsed();
    });
    QObject::connect(&frame, &TfrmSmartList::listLoaded, &frame, [&](qint64 n) {
        fullMs = clock.elapsed();
        rows = n;
        app.quit();
    });
    QObject::connect(&frame, &TfrmSmartList::listFailed, &frame, [&](const QString &m) {
        std::fprintf(stderr, "list failed: %s\n", qPrintable(m));
        app.exit(1);
    });
    // Started after the signals are connected and the template is resolved, so the times cover the
    // setup of the list, the query and the filling.
    clock.start();
    TSmartListHelper_Ventes::Reset();
    frame.SetupList(id, TSmartListHelper_Ventes::CreateSLTable(), QStringLiteral("v"),
                    RegistryPrefix + QStringLiteral("\\ListVentes"), TSmartListHelper_Ventes::AddFieldCallback, nullptr,
                    nullptr, QStringLiteral("slh_ventes"));
    if (app.exec() != 0)
        return 1;
    QFile out(sqlFile);
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        out.write(("SET search_path TO tarsel,public;\n" + frame.lastSql() + ";\n").toUtf8());
    // psql reads through a cursor (FETCH_COUNT) only a statement that begins with SELECT
    QFile wrapped(sqlFile + QStringLiteral(".cursor"));
    if (wrapped.open(QIODevice::WriteOnly | QIODevice::Truncate))
        wrapped.write(("SET search_path TO tarsel,public;\nSELECT * FROM (\n" + frame.lastSql() + "\n) q;\n").toUtf8());
    // main reads these numbers by position, so their order must be kept. It takes the peak from
    // wait4 and not from the fourth number.
    std::printf("%lld %lld %lld %ld %ld\n", (long long)firstMs, (long long)fullMs, (long long)rows, vmHwmKb(), baseline);
    return 0;
}

// status stays -1 when the pipe or the program could not be started, which the callers' test for 0
// treats as a failure.
struct Run
{
    double ms = 0;
    long peakKb = 0;
    int status = -1;
    QByteArray out;
};

// The null-terminated argument vector posix_spawn takes; the texts stay owned by args.
std::vector<char *> argvOf(const std::vector<QByteArray> &args)
{
    std::vector<char *> argv;
    for (const QByteArray &a : args)
        argv.push_back(const_cast<char *>(a.constData()));
    argv.push_back(nullptr);
    return argv;
}

// Starts argv (stdout to a pipe, or to /dev/null), waits for its end; wall time and peak memory.
Run spawnAndWait(const std::vector<QByteArray> &args, bool captureOut)
{
    Run r;
    int fds[2] = {-1, -1};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (captureOut) {
        if (pipe(fds) != 0)
            return r;
        posix_spawn_file_actions_adddup2(&fa, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&fa, fds[0]);
    } else {
        posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    std::vector<char *> argv = argvOf(args);
    // Includes the start of the program. main uses this time for psql's full load; the frame's
    // times come from the child's own clock.
    QElapsedTimer t;
    t.start();
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&fa);
        return r;
    }
    posix_spawn_file_actions_destroy(&fa);
    if (captureOut) {
        // read reports the end of input once no write end is open, so the parent's copy must be
        // closed first.
        close(fds[1]);
        char buf[4096];
        ssize_t n;
        // Emptied before wait4: a child that filled the pipe would block and not end.
        while ((n = read(fds[0], buf, sizeof buf)) > 0)
            r.out.append(buf, int(n));
        close(fds[0]);
    }
    int status = 0;
    struct rusage ru {};
    // Gives the usage of this child alone, where getrusage with RUSAGE_CHILDREN would mix in the
    // earlier ones.
    wait4(pid, &status, 0, &ru);
    r.ms = double(t.nsecsElapsed()) / 1e6;
    r.peakKb = ru.ru_maxrss;
    // A program ended by a signal gets 128 plus the signal's number, as in the shell: signal 9
    // gives 137.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

// Starts argv with stdout to a pipe and reads until lines lines came (as head does); the time to
// them, then the program is stopped.
double timeToLines(const std::vector<QByteArray> &args, int lines)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    std::vector<char *> argv = argvOf(args);
    QElapsedTimer t;
    t.start();
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        return -1;
    }
    int seen = 0;
    double ms = -1;
    char buf[4096];
    ssize_t n;
    // Stops counting at the wanted newline, even in the middle of a buffer. If the program ends
    // sooner, seen stays below lines and ms stays -1.
    while (seen < lines && (n = read(fds[0], buf, sizeof buf)) > 0)
        for (ssize_t i = 0; i < n; ++i)
            if (buf[i] == '\n' && ++seen == lines)
                break;
    if (seen >= lines)
        ms = double(t.nsecsElapsed()) / 1e6;
    // The program may be blocked on a full pipe with rows still unsent. waitpid then collects it,
    // so that it does not run on into the next measure; its status is not looked at.
    kill(pid, SIGTERM);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return ms;
}

// Sorts its own copy. Three values give the second, an even count gives the upper of the two
// middle ones, and none gives 0.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The ids in ventes stay within the ranges of the tables filled first. A third of the sales are S
// with a support and no title, the rest T with a title; one in four has a code. For i = 4: T,
// title 5, code 5, quantity 5, country 9005, distributor 5, import 1.
void populate(pg::PgConnection &c, int rows)
{
    c.execRaw(QStringLiteral(
        "INSERT INTO distributeurs (iddistributeur, nom) SELECT i, 'Distributeur ' || i FROM generate_series(1, 40) i;"
        "INSERT INTO pays (idpays, pays) SELECT 9000 + i, 'Pays ' || i FROM generate_series(1, 200) i;"
        "INSERT INTO titres (idtitre, nom, interprete) SELECT i, 'Titre numéro ' || i, 'Interprète ' || (i % 500) "
        "  FROM generate_series(1, 20000) i;"
        "INSERT INTO supports (idsupport, nom, ref) SELECT i, 'Album ' || i, 'REF' || i FROM generate_series(1, 5000) i;"
        "INSERT INTO codes (idcode, idtitre, codetype, code) SELECT i, i, 'ISRC', 'FRX' || lpad(i::text, 9, '0') "
        "  FROM generate_series(1, 20000) i;"));
    c.exec(QStringLiteral(
               "INSERT INTO ventes (datevente, tors, idtitre, idsupport, idcode, qte, montant, ppd, idpays, iddistributeur, "
               "  source, idimport) "
               "SELECT DATE '2020-01-01' + (i % 1500), CASE WHEN i % 3 = 0 THEN 'S' ELSE 'T' END, "
               "  CASE WHEN i % 3 = 0 THEN NULL ELSE 1 + i % 20000 END, CASE WHEN i % 3 = 0 THEN 1 + i % 5000 END, "
               "  CASE WHEN i % 4 = 0 THEN 1 + i % 20000 END, 1 + i % 7, (i % 1000) / 100.0, (i % 900) / 90.0, "
               "  9001 + i % 200, 1 + i % 40, 'Plateforme ' || (i % 30), 1 + i / 50000 "
               "FROM generate_series(1, :n) i"),
           pg::PgParams({QStringLiteral("n")}, {rows}));
    // VACUUM cannot run inside a transaction block, so each table gets a call of its own. The
    // fresh statistics let the planner work from the generated data.
    for (const char *table : {"ventes", "titres", "supports", "codes", "pays", "distributeurs"})
        c.execRaw(QStringLiteral("VACUUM ANALYZE ") + QLatin1String(table));
}

} // namespace

int main(int argc, char **argv)
{
    // Comes before QCoreApplication is created, because gridChild constructs its own QApplication
    // and a process may hold one application object.
    if (argc >= 4 && qstrcmp(argv[1], "--grid-child") == 0)
        return gridChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));

    const QString server = qEnvironmentVariable("TARSEL_TEST_PG");
    if (server.isEmpty()) {
        std::printf("TARSEL_TEST_PG not set: bench_grid_list skipped\n");
        return 0;
    }
    const int rows = argc >= 2 ? QByteArray(argv[1]).toInt() : 1000000;
    QCoreApplication app(argc, argv);
    QProcess pgConfig;
    pgConfig.start(QStringLiteral("pg_config"), {QStringLiteral("--bindir")});
    pgConfig.waitForFinished();
    const QByteArray psql = pgConfig.readAllStandardOutput().trimmed() + "/psql";
    if (!QFile::exists(QString::fromLocal8Bit(psql))) {
        std::fprintf(stderr, "psql not found (%s)\n", psql.constData());
        return 1;
    }

    const QString db = QStringLiteral("tarsel_bench_grid_%1").arg(getpid());
    pg::PgConnection admin(pg::PgSettings::fromConninfo(server));
    admin.open();
    admin.execRaw(QStringLiteral("CREATE DATABASE %1 TEMPLATE tarsel_template").arg(db));
    const QString conninfo = withDb(server, db);
    int rc = 0;
    try {
        {
            // The enclosing block closes this connection before the measures start.
            pg::PgConnection c(pg::PgSettings::fromConninfo(conninfo));
            c.setSearchPath(QStringLiteral("tarsel,public"));
            c.open();
            QElapsedTimer t;
            t.start();
            populate(c, rows);
            std::printf("%d sales generated in %.1f s\n", rows, t.elapsed() / 1000.0);
        }
        QTemporaryDir tmp;
        const QByteArray sqlFile = (tmp.path() + QStringLiteral("/list.sql")).toLocal8Bit();
        // The absolute path of this program, since posix_spawn does not search PATH.
        const QByteArray self = QFile::symLinkTarget(QStringLiteral("/proc/self/exe")).toLocal8Bit();
        const QByteArray ci = conninfo.toLocal8Bit();
        const int runs = 3;
        std::vector<double> gFirst, gFull, gPeak, gBase, pFirst, pFull, pPeak;
        qint64 gridRows = 0;
        for (int i = 0; i < runs; ++i) {
            // Each run writes sqlFile and its .cursor companion again; the psql loop below relies
            // on them.
            const Run g = spawnAndWait({self, "--grid-child", ci, sqlFile}, true);
            const QList<QByteArray> f = g.out.trimmed().split(' ');
            if (g.status != 0 || f.size() < 5)
                throw std::runtime_error("the list child failed");
            gFirst.push_back(f[0].toDouble());
            gFull.push_back(f[1].toDouble());
            gridRows = f[2].toLongLong();
            gPeak.push_back(double(g.peakKb));
            gBase.push_back(f[4].toDouble());
        }
        for (int i = 0; i < runs; ++i) {
            // -X skips the user's startup file; -q, -A and -t leave bare rows, so that the lines
            // counted are not headers or the reply to SET.
            const double first = timeToLines({psql, "-X", "-q", "-A", "-t", "-v", "FETCH_COUNT=100", "-f", sqlFile + ".cursor", ci}, 100);
            if (first < 0)
                throw std::runtime_error("psql gave fewer than 100 rows");
            pFirst.push_back(first);
            // Without FETCH_COUNT psql holds the whole result in memory before printing it, and
            // that peak is the one compared.
            const Run p = spawnAndWait({psql, "-X", "-q", "-A", "-t", "-f", sqlFile, ci}, false);
            if (p.status != 0)
                throw std::runtime_error("psql failed");
            pFull.push_back(p.ms);
            pPeak.push_back(double(p.peakKb));
        }
        const double gf = median(gFirst), gl = median(gFull), gp = median(gPeak) / 1024.0, gb = median(gBase) / 1024.0;
        const double pf = median(pFirst), pl = median(pFull), pp = median(pPeak) / 1024.0;
        std::printf("rows in the grid: %lld (median of %d runs each)\n", (long long)gridRows, runs);
        std::printf("%-14s %12s %12s %8s %8s\n", "", "list frame", "psql", "ratio", "target");
        // The target is printed for the reader; the ratio does not affect the exit status.
        std::printf("%-14s %9.0f ms %9.0f ms %8.2f %8s\n", "first screen", gf, pf, gf / pf, "<= 2");
        std::printf("%-14s %9.0f ms %9.0f ms %8.2f %8s\n", "full load", gl, pl, gl / pl, "<= 2");
        std::printf("%-14s %9.0f MB %9.0f MB %8.2f %8s\n", "peak memory", gp, pp, gp / pp, "<= 2");
        std::printf("(the list process holds %.0f MB before the list opens: Qt, fonts, the offscreen platform)\n", gb);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_grid_list: %s\n", e.what());
        rc = 1;
    }
    // Reached after success and after a caught failure alike. It goes through admin because a
    // session cannot drop the database it is connected to; FORCE ends sessions left over.
    admin.execRaw(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(db));
    return rc;
}
