#pragma once
// Installs the server scripts of sql/ into a database the way start-up does (one connection, the
// session values myvars.owner and myvars.schema, search path "tarsel,public", the files in start-up
// order with the upgrade calls between them), and loads plain SQL dumps. Plain libpq, header only:
// the template maker and the schema tests share it. Every failure throws std::runtime_error naming
// the file or statement.

#include <libpq-fe.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <stdexcept>
#include <string>

namespace schemainstall {

// Owns one connection.
class Conn
{
public:
    explicit Conn(const QString &conninfo) : m_conn(PQconnectdb(conninfo.toUtf8().constData()))
    {
        if (PQstatus(m_conn) != CONNECTION_OK) {
            const std::string msg = PQerrorMessage(m_conn);
            PQfinish(m_conn);
            m_conn = nullptr;
            throw std::runtime_error("connection failed: " + msg);
        }
        PQsetNoticeProcessor(m_conn, [](void *, const char *) {}, nullptr);
    }
    ~Conn() { if (m_conn) PQfinish(m_conn); }
    Conn(const Conn &) = delete;
    Conn &operator=(const Conn &) = delete;
    PGconn *get() const { return m_conn; }

private:
    PGconn *m_conn = nullptr;
};

// Runs SQL text (one or more statements) in one PQexec; what stands for "where" names it in errors.
inline void exec(PGconn *c, const QByteArray &sql, const QString &where)
{
    PGresult *r = PQexec(c, sql.constData());
    const ExecStatusType st = PQresultStatus(r);
    const bool ok = st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK || st == PGRES_EMPTY_QUERY;
    const std::string msg = ok ? std::string() : std::string(PQresultErrorMessage(r));
    PQclear(r);
    if (!ok)
        throw std::runtime_error(where.toStdString() + ": " + msg);
}

inline void exec(PGconn *c, const QString &sql) { exec(c, sql.toUtf8(), sql.left(200)); }

// The first value of a query, as text (empty for NULL or no row).
inline QString value(PGconn *c, const QString &sql)
{
    PGresult *r = PQexec(c, sql.toUtf8().constData());
    if (PQresultStatus(r) != PGRES_TUPLES_OK) {
        const std::string msg = PQresultErrorMessage(r);
        PQclear(r);
        throw std::runtime_error(sql.toStdString() + ": " + msg);
    }
    const QString v = PQntuples(r) > 0 && !PQgetisnull(r, 0, 0) ? QString::fromUtf8(PQgetvalue(r, 0, 0)) : QString();
    PQclear(r);
    return v;
}

// The session as start-up leaves it before running the scripts (the owner role is the login here).
inline void prepareSession(PGconn *c)
{
    exec(c, QStringLiteral("SET search_path TO tarsel, public"));
    exec(c, QStringLiteral("SELECT set_config('myvars.owner', current_user, false)"));
    exec(c, QStringLiteral("SELECT set_config('myvars.schema', 'tarsel,public', false)"));
}

inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    return f.readAll();
}

inline void runFile(PGconn *c, const QString &path)
{
    exec(c, readFile(path), QFileInfo(path).fileName());
}

// The folder of the installed scripts: beside the executable when they were copied there, else the
// sql/ folder of the source tree.
inline QString sqlDir()
{
    const QString app = QCoreApplication::applicationDirPath() + QStringLiteral("/");
    if (QFileInfo::exists(app + QStringLiteral("brellCommonFunctions.sql")))
        return app;
    QString src = QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/../../sql/");
    return QFileInfo(src).absoluteFilePath() + QStringLiteral("/");
}

// Start-up's order: the common functions outside the transaction, then in one transaction the
// upgrade scripts and calls, the audit trail and the statement code files.
inline void installSchema(PGconn *c, const QString &dir = sqlDir())
{
    prepareSession(c);
    runFile(c, dir + QStringLiteral("brellCommonFunctions.sql"));
    exec(c, QStringLiteral("BEGIN"));
    try {
        runFile(c, dir + QStringLiteral("sql-functions.sql"));
        runFile(c, dir + QStringLiteral("upgradedb-tarsel.sql"));
        exec(c, QStringLiteral("SELECT upgradedb()"));
        runFile(c, dir + QStringLiteral("upgradedb-annuaire.sql"));
        exec(c, QStringLiteral("SELECT upgradedb_annuaire()"));
        runFile(c, dir + QStringLiteral("sql-functions2.sql"));
        runFile(c, dir + QStringLiteral("brellaudittrail.sql"));
        exec(c, QStringLiteral("SELECT addaudittrailsupport()"));
        QString stmts = value(c, QStringLiteral("SELECT btrim(statementsversion) FROM config LIMIT 1"));
        if (stmts.isEmpty())
            stmts = QStringLiteral("decomptes-1.0.sql");
        runFile(c, dir + stmts);
        runFile(c, dir + QStringLiteral("decomptes-new.sql"));
        exec(c, QStringLiteral("COMMIT"));
    } catch (...) {
        PQclear(PQexec(c, "ROLLBACK"));
        throw;
    }
}

// Loads a plain SQL dump: the text between COPY blocks goes in one PQexec, each
// "COPY ... FROM stdin;" block through the copy protocol up to its "\." line.
inline void loadDump(PGconn *c, const QByteArray &dump, const QString &name)
{
    const QList<QByteArray> lines = dump.split('\n');
    QByteArray pending;
    int lineNo = 0;
    auto flush = [&]() {
        if (!pending.trimmed().isEmpty())
            exec(c, pending, QStringLiteral("%1 before line %2").arg(name).arg(lineNo));
        pending.clear();
    };
    for (int i = 0; i < lines.size(); ++i) {
        lineNo = i + 1;
        const QByteArray &line = lines[i];
        if (line.startsWith("COPY ") && line.trimmed().endsWith("FROM stdin;")) {
            flush();
            PGresult *r = PQexec(c, line.constData());
            if (PQresultStatus(r) != PGRES_COPY_IN) {
                const std::string msg = PQresultErrorMessage(r);
                PQclear(r);
                throw std::runtime_error(QStringLiteral("%1 line %2: ").arg(name).arg(lineNo).toStdString() + msg);
            }
            PQclear(r);
            for (++i; i < lines.size() && lines[i] != "\\."; ++i) {
                const QByteArray row = lines[i] + '\n';
                PQputCopyData(c, row.constData(), int(row.size()));
            }
            PQputCopyEnd(c, nullptr);
            r = PQgetResult(c);
            const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
            const std::string msg = ok ? std::string() : std::string(PQresultErrorMessage(r));
            PQclear(r);
            while ((r = PQgetResult(c)))
                PQclear(r);
            if (!ok)
                throw std::runtime_error(QStringLiteral("%1 COPY at line %2: ").arg(name).arg(lineNo).toStdString() + msg);
            continue;
        }
        if (line.startsWith('\\'))
            continue; // psql meta-commands
        pending += line + '\n';
    }
    flush();
}

} // namespace schemainstall
