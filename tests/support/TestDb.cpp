/*
 * Creates and drops the databases that tests work on, using the server named by TARSEL_TEST_PG.
 * TestDatabase builds a name of its own, then has adminExec drop and create the database over a
 * short-lived maintenance connection; its destructor drops it again. The connection details it
 * hands out are derived from the server's conninfo by changing or extracting parts, and pgDump
 * uses them to read a database back as text.
 */
#include "tests/support/TestDb.h"

#include <libpq-fe.h>

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>

#include <atomic>
#include <stdexcept>

namespace testdb {

QString serverConninfo()
{
    return qEnvironmentVariable("TARSEL_TEST_PG");
}

bool unavailable()
{
    return serverConninfo().isEmpty();
}

// Reads one key=value pair, the value running to the next white space: in "host=localhost
// port=5433" the key port gives "5433". The key must begin the text or follow a space, so a longer
// key with the same ending does not match.
static QString conninfoPart(const QString &key)
{
    const QRegularExpression re(QStringLiteral("(?:^|\\s)%1=(\\S+)").arg(key));
    const auto m = re.match(serverConninfo());
    return m.hasMatch() ? m.captured(1) : QString();
}

void adminExec(const QString &sql)
{
    PGconn *c = PQconnectdb(serverConninfo().toUtf8().constData());
    if (PQstatus(c) != CONNECTION_OK) {
        // The message belongs to the connection, so it is copied before PQfinish. libpq needs that
        // call even after a failed connection.
        std::string msg = PQerrorMessage(c);
        PQfinish(c);
        throw std::runtime_error("test server unreachable: " + msg);
    }
    PGresult *r = PQexec(c, sql.toUtf8().constData());
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
    // Copied before PQclear frees the result; the throw waits until both libpq objects are
    // released.
    std::string msg = ok ? std::string() : std::string(PQresultErrorMessage(r));
    PQclear(r);
    PQfinish(c);
    if (!ok)
        throw std::runtime_error(msg + " (" + sql.toStdString() + ")");
}

// A failed connection counts as no template; the constructor's next adminExec then reports the
// unreachable server.
static bool templateExists()
{
    PGconn *c = PQconnectdb(serverConninfo().toUtf8().constData());
    bool found = false;
    if (PQstatus(c) == CONNECTION_OK) {
        PGresult *r = PQexec(c, "select 1 from pg_database where datname = 'tarsel_template'");
        found = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1;
        PQclear(r);
    }
    PQfinish(c);
    return found;
}

TestDatabase::TestDatabase(bool fromSchemaTemplate)
{
    // The process id separates test programs running at once, the counter the databases within
    // one: process 4711 makes t_4711_0, then t_4711_1.
    static std::atomic<int> counter{0};
    m_name = QStringLiteral("t_%1_%2").arg(QCoreApplication::applicationPid()).arg(counter++);
    const QString tmpl = fromSchemaTemplate && templateExists() ? QStringLiteral("tarsel_template")
                                                                : QStringLiteral("template0");
    // A process that crashed may have left a database of this name, and process ids come round
    // again.
    adminExec(QStringLiteral("drop database if exists %1 with (force)").arg(m_name));
    adminExec(QStringLiteral("create database %1 template %2 encoding 'UTF8'").arg(m_name, tmpl));
}

TestDatabase::~TestDatabase()
{
    // An exception leaving a destructor would terminate the test program.
    try {
        adminExec(QStringLiteral("drop database if exists %1 with (force)").arg(m_name));
    } catch (...) {
    }
}

QString TestDatabase::conninfo() const
{
    QString ci = serverConninfo();
    ci.replace(QRegularExpression(QStringLiteral("(^|\\s)dbname=\\S+")), QString());
    return ci.trimmed() + QStringLiteral(" dbname=") + m_name;
}

QString TestDatabase::host() const { return conninfoPart(QStringLiteral("host")); }
int TestDatabase::port() const { return conninfoPart(QStringLiteral("port")).toInt(); }
QString TestDatabase::user() const { return conninfoPart(QStringLiteral("user")); }

QString pgDump(const TestDatabase &db, const QString &what)
{
    QProcess config;
    config.start(QStringLiteral("pg_config"), {QStringLiteral("--bindir")});
    config.waitForFinished();
    const QString bindir = QString::fromLocal8Bit(config.readAllStandardOutput()).trimmed();
    QProcess p;
    p.start(bindir + QStringLiteral("/pg_dump"), {what, QStringLiteral("--dbname"), db.conninfo()});
    // EXPECT is used because ASSERT returns without a value, which does not compile in a function
    // returning QString.
    EXPECT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
    QStringList kept;
    // Splitting and joining on the same character leaves the remaining lines and the final line
    // end as they were.
    for (const QString &line : QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n')))
        if (!line.startsWith(QLatin1String("\\restrict")) && !line.startsWith(QLatin1String("\\unrestrict")))
            kept << line;
    return kept.join(QLatin1Char('\n'));
}

} // namespace testdb
