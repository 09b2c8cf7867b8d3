/*
 * Gives a test its own database and a libpq session on it, and compares query results as text.
 * FixtureTest creates the database, opens the session and loads the fixture script, in that order;
 * a test then changes data through s(), executes the SQL that run() builds, and checks tables with
 * expectRows. Failed queries in rows() throw, while tryExec hands the error text back so that a
 * test can assert on it.
 */
#pragma once
// Helpers of the statement computation tests: a libpq session on a test database, the worked-case
// fixture, rows read as text and compared value by value.

#include "tests/sql/SchemaInstall.h"
#include "tests/support/TestDb.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <QFileInfo>
#include <QRegularExpression>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace engine {

using Row = QStringList;
using Rows = QList<Row>;

// Owns one connection; notices are kept in order.
class Session
{
public:
    explicit Session(const QString &conninfo) : m_conn(PQconnectdb(conninfo.toUtf8().constData()))
    {
        if (PQstatus(m_conn) != CONNECTION_OK)
            throw std::runtime_error(std::string("connection failed: ") + PQerrorMessage(m_conn));
        // Installed before the session is prepared, so notices raised by that step are kept too.
        // The connection holds this object's address from here on, one reason why a Session cannot
        // be copied.
        PQsetNoticeReceiver(m_conn, &Session::receive, this);
        schemainstall::prepareSession(m_conn);
    }
    ~Session() { PQfinish(m_conn); }
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    PGconn *get() const { return m_conn; }
    void exec(const QString &sql) { schemainstall::exec(m_conn, sql); }
    QString value(const QString &sql) { return schemainstall::value(m_conn, sql); }

    // Runs a statement with text parameters; returns the error text, empty on success.
    QString tryExec(const QString &sql, const QStringList &params = {})
    {
        QList<QByteArray> bytes;
        // These pointers borrow the buffers held in bytes, which must stay alive until the call
        // returns. A null QString is sent as empty text, not as SQL NULL.
        std::vector<const char *> values;
        for (const QString &p : params)
            bytes << p.toUtf8();
        for (const QByteArray &b : bytes)
            values.push_back(b.constData());
        PGresult *r = PQexecParams(m_conn, sql.toUtf8().constData(), int(values.size()), nullptr, values.data(),
                                   nullptr, nullptr, 0);
        const ExecStatusType st = PQresultStatus(r);
        QString err;
        if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK)
            err = QString::fromUtf8(PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY));
        PQclear(r);
        return err;
    }

    Rows rows(const QString &sql)
    {
        PGresult *r = PQexec(m_conn, sql.toUtf8().constData());
        if (PQresultStatus(r) != PGRES_TUPLES_OK) {
            // Copied first, because PQclear frees the text it comes from.
            const std::string msg = PQresultErrorMessage(r);
            PQclear(r);
            throw std::runtime_error(sql.toStdString() + ": " + msg);
        }
        Rows out;
        for (int i = 0; i < PQntuples(r); ++i) {
            Row row;
            // SQL NULL reads as the word NULL, which keeps it distinct from an empty string in
            // expected rows.
            for (int j = 0; j < PQnfields(r); ++j)
                row << (PQgetisnull(r, i, j) ? QStringLiteral("NULL") : QString::fromUtf8(PQgetvalue(r, i, j)));
            out << row;
        }
        PQclear(r);
        return out;
    }

    QStringList notices;

private:
    static void receive(void *self, const PGresult *r)
    {
        static_cast<Session *>(self)->notices << QString::fromUtf8(PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY));
    }
    PGconn *m_conn;
};

inline QString fixturePath()
{
    return QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/fixture.sql");
}

// A number written with trailing zeros ("90.00", "10.8000") reads as the server writes it ("90", "10.8").
inline QString normalised(const QString &v)
{
    // The decimal point is required, so the zeros of an integer such as 1200 are left alone.
    static const QRegularExpression number(QStringLiteral("^-?[0-9]+\\.[0-9]*$"));
    if (!number.match(v).hasMatch())
        return v;
    QString t = v;
    while (t.endsWith(QLatin1Char('0')))
        t.chop(1);
    if (t.endsWith(QLatin1Char('.')))
        t.chop(1);
    // A rounded negative such as "-0.00" is cut to "-0" above and must equal a plain zero.
    return t == QLatin1String("-0") ? QStringLiteral("0") : t;
}

// Every row and every value, in order; a mismatch names the row and the column.
inline void expectRows(Session &s, const QString &sql, const Rows &expected)
{
    const Rows got = s.rows(sql);
    EXPECT_EQ(got.size(), expected.size()) << sql.toStdString();
    // Stops at the shorter list, so a wrong row count still shows which of the common rows differ.
    // Rows are matched by position, so a query returning several needs an ORDER BY.
    for (qsizetype i = 0; i < qMin(got.size(), expected.size()); ++i) {
        ASSERT_EQ(got[i].size(), expected[i].size()) << "row " << i << " of " << sql.toStdString();
        for (qsizetype j = 0; j < got[i].size(); ++j)
            EXPECT_EQ(normalised(got[i][j]).toStdString(), normalised(expected[i][j]).toStdString())
                << "row " << i << ", column " << j << " of " << sql.toStdString();
    }
}

// A test on a fresh database holding the worked-case fixture.
class FixtureTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skip here does not stop a derived SetUp, which must test IsSkipped() before it uses
        // the session.
        TARSEL_REQUIRE_DB();
        m_db = std::make_unique<testdb::TestDatabase>();
        m_s = std::make_unique<Session>(m_db->conninfo());
        schemainstall::exec(m_s->get(), schemainstall::readFile(fixturePath()), QStringLiteral("fixture.sql"));
    }
    Session &s() { return *m_s; }
    std::unique_ptr<testdb::TestDatabase> m_db;
    // Declared after m_db so that it is destroyed first, closing the session before the database
    // object goes.
    std::unique_ptr<Session> m_s;
};

inline QString run(const QString &benefs, const QString &datemax = QStringLiteral("2025-03-31"))
{
    // Only builds the statement; the caller executes it. benefs is a PostgreSQL array literal,
    // such as {50,51}.
    return QStringLiteral("SELECT processdecomptesnew('%1'::int[], '{}'::int[], false, '1900-01-01', '%2')").arg(benefs, datemax);
}

} // namespace engine
