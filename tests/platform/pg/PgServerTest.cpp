// The layer against a real server: values in and out, errors, transactions, scripts, COPY, cancel,
// notices and the reconnection after a lost session.

#include "platform/pg/PgConnection.h"
#include "platform/pg/PgCopy.h"
#include "platform/pg/PgScript.h"

#include "tests/support/TestDb.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>

#include <atomic>
#include <functional>
#include <thread>

using namespace pg;

namespace {

// Gives each test an open connection to a test database. The tests create tables such as t and c
// without dropping them at the end, so they rely on starting where those names are free.
class PgServer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TARSEL_REQUIRE_DB();
        db = std::make_unique<testdb::TestDatabase>(false);
        settings = PgSettings::fromConninfo(db->conninfo());
        // HelpersQuoteAndReport reads this name back from the server, which shows that settings
        // reach the session.
        settings.applicationName = QStringLiteral("tarsel-pg-tests");
        conn = std::make_unique<PgConnection>(settings);
        conn->open();
    }
    void TearDown() override
    {
        // The connection goes before the database object, so this session is closed by the time
        // the database is released. If SetUp ended early, both pointers are null and the resets do
        // nothing.
        conn.reset();
        db.reset();
    }

    std::unique_ptr<testdb::TestDatabase> db;
    PgSettings settings;
    std::unique_ptr<PgConnection> conn;
};

// The table name is pasted into the SQL unquoted, so pass plain identifiers only. The cast turns
// the bigint that count(*) yields into an int.
int count(PgConnection &c, const QString &table)
{
    return c.selectValue(QStringLiteral("select count(*)::int from ") + table).toInt();
}

} // namespace

TEST_F(PgServer, NullAndEmptyTextStayApart)
{
    conn->exec("create table t (id int, s text)");
    // An invalid QVariant stands for SQL NULL, while QString("") is a valid variant holding no
    // characters. Both directions must keep the two apart.
    conn->exec("insert into t values (1, :s)", PgParams{{"s", QVariant()}});
    conn->exec("insert into t values (2, :s)", PgParams{{"s", QString("")}});
    const PgResult r = conn->exec("select id, s, s is null as isnull from t order by id");
    ASSERT_EQ(r.rowCount(), 2);
    EXPECT_FALSE(r.value(0, 1).isValid());
    EXPECT_TRUE(r.value(0, "isnull").toBool());
    EXPECT_TRUE(r.value(1, 1).isValid());
    EXPECT_EQ(r.value(1, 1).toString(), QString(""));
    EXPECT_FALSE(r.value(1, "isnull").toBool());
}

TEST_F(PgServer, AmountsAreReadExactly)
{
    // The raw currency value counts ten-thousandths, so 0.3 reads as 3000 and -12.34 as -123400.
    // The first amount has 18 digits, more than a double can hold exactly, so any detour through
    // floating point would show.
    const PgResult r = conn->exec(
        "select :big::numeric(18,4) as big, 0.1::numeric + 0.2::numeric as sum, :m as m, "
        "1.00005::numeric as half, (-12.34)::numeric(12,2) as neg, 7::int8 as i8",
        PgParams{{"big", QVariant::fromValue(PgNumeric{"12345678901234.5678"})},
                 {"m", QVariant::fromValue(PgNumeric::fromScaled(-50001, 4))}});
    EXPECT_EQ(r.decimalText(0, 0), QString("12345678901234.5678"));
    EXPECT_EQ(r.value(0, 0).toString(), QString("12345678901234.5678"));
    EXPECT_EQ(r.toCurrencyRaw(0, 0), 123456789012345678LL);
    EXPECT_EQ(r.decimalText(0, 1), QString("0.3"));
    EXPECT_EQ(r.toCurrencyRaw(0, 1), 3000);
    // 1700 is PostgreSQL's type OID for numeric: the parameter arrives typed although the SQL has
    // no cast on :m.
    EXPECT_EQ(r.columnType(2), 1700u);
    EXPECT_EQ(r.toCurrencyRaw(0, 2), -50001);
    // 1.00005 is 10000.5 ten-thousandths, exactly halfway. The expected value is 10000, where
    // rounding half up would give 10001.
    EXPECT_EQ(r.toCurrencyRaw(0, 3), 10000);
    EXPECT_EQ(r.toCurrencyRaw(0, 4), -123400);
    // An integer column is scaled as well: 7 becomes 70000.
    EXPECT_EQ(r.toCurrencyRaw(0, 5), 70000);
}

TEST_F(PgServer, ValuesRoundTripWithTheirTypes)
{
    const QDateTime local(QDate(2024, 2, 29), QTime(23, 59, 58, 123));
    const QDateTime utc(QDate(2025, 1, 27), QTime(9, 30, 0), Qt::UTC);
    // The length is explicit because the first byte is zero and would otherwise end the string at
    // once.
    const QByteArray bytes("\0\x01\xff\\'", 5);
    // :b and :ts each appear twice but are bound once, and the casts written with a double colon
    // must not be taken for parameter names.
    const PgResult r = conn->exec(
        "select :b, :i, :big, :f, :d, :ts, :tstz, :bytes, :txt, :c, "
        "2 = any(:ids::int[]), :ts::date, null::int, true and :b",
        PgParams{{"b", true}, {"i", -7}, {"big", qint64(9000000000LL)}, {"f", 0.1}, {"d", QDate(1999, 12, 31)},
                 {"ts", local}, {"tstz", utc}, {"bytes", bytes}, {"txt", QString::fromUtf8("é\t\"x\"'; --")},
                 {"c", QChar('Z')}, {"ids", QVariantList{1, 2, 3}}});
    EXPECT_EQ(r.value(0, 0), QVariant(true));
    EXPECT_EQ(r.value(0, 1), QVariant(-7));
    EXPECT_EQ(r.value(0, 2), QVariant(qint64(9000000000LL)));
    // Compared without a tolerance on purpose: the double must come back as the same value, not a
    // close one.
    EXPECT_EQ(r.value(0, 3).toDouble(), 0.1);
    EXPECT_EQ(r.value(0, 4).toDate(), QDate(1999, 12, 31));
    EXPECT_EQ(r.value(0, 5).toDateTime(), local);
    // timestamptz keeps an instant and not the zone it was written in, so the comparison is made
    // in UTC.
    EXPECT_EQ(r.value(0, 6).toDateTime().toUTC(), utc);
    EXPECT_EQ(r.value(0, 7).toByteArray(), bytes);
    EXPECT_EQ(r.value(0, 8).toString(), QString::fromUtf8("é\t\"x\"'; --"));
    EXPECT_EQ(r.value(0, 9).toString(), QString("Z"));
    // The list 1, 2, 3 is bound as one array parameter, and 2 is found in it.
    EXPECT_EQ(r.value(0, 10), QVariant(true));
    EXPECT_EQ(r.value(0, 11).toDate(), QDate(2024, 2, 29));
    EXPECT_FALSE(r.value(0, 12).isValid());
    EXPECT_EQ(r.value(0, 13), QVariant(true));
}

TEST_F(PgServer, SqlErrorsCarryServerFieldsAndTheStatement)
{
    try {
        conn->exec("select * from missing_table where id = :id", PgParams{{"id", 1}});
        // FAIL() records the failure and returns from the test; it does not throw, so the handler
        // below cannot swallow it.
        FAIL() << "no error";
    } catch (const PgError &e) {
        EXPECT_EQ(e.kind(), PgError::Kind::Sql);
        // 42P01 is the SQLSTATE for an undefined table.
        EXPECT_EQ(e.sqlState(), QString("42P01"));
        EXPECT_TRUE(e.message().contains("missing_table"));
        // The error carries the statement as the caller wrote it, with :id still in place.
        EXPECT_EQ(e.sql(), QString("select * from missing_table where id = :id"));
        EXPECT_EQ(e.severity(), QString("ERROR"));
    }
    try {
        conn->exec("create table u (id int primary key)");
        conn->exec("insert into u values (1)");
        conn->exec("insert into u values (1)");
        FAIL() << "no error";
    } catch (const PgError &e) {
        // 23505 is a unique violation. It also proves that the second insert failed and not one of
        // the two statements before it, which share the try block.
        EXPECT_EQ(e.sqlState(), QString("23505"));
        EXPECT_TRUE(e.detail().contains("(id)=(1)"));
    }
    // A binding error sends nothing: the open transaction is not aborted by it.
    conn->begin();
    // The statement wants a but only b is supplied.
    EXPECT_THROW(conn->exec("select :a", PgParams{{"b", 1}}), PgError);
    // This is the proof: after an error on the server, PostgreSQL refuses further statements until
    // the rollback, so the select would fail.
    EXPECT_EQ(conn->selectValue("select 1").toInt(), 1);
    conn->rollback();
}

TEST_F(PgServer, ConnectionErrorsNeverShowThePassword)
{
    // Host and database stay those of the fixture, so it is the unknown role that makes the
    // opening fail.
    PgSettings bad = settings;
    bad.password = QStringLiteral("s3cret-Pa55");
    bad.user = QStringLiteral("no_such_role_xyz");
    PgConnection c(bad);
    try {
        c.open();
        FAIL() << "connected";
    } catch (const PgError &e) {
        EXPECT_EQ(e.kind(), PgError::Kind::Connection);
        EXPECT_FALSE(e.message().isEmpty());
        // Looks for the first part of the password only, so a shortened or partly masked copy
        // would be caught too.
        EXPECT_FALSE(e.message().contains("s3cret"));
    }
    EXPECT_FALSE(bad.describe().contains("s3cret"));
    EXPECT_FALSE(c.isOpen());
}

TEST_F(PgServer, TransactionGuardRollsBackOnExceptionAndNestsWithSavepoints)
{
    conn->exec("create table t (v int)");
    try {
        // The guard is destroyed while the exception unwinds, before the handler runs. With no
        // commit() by then, its destructor rolls back.
        PgTransaction tx(*conn);
        conn->exec("insert into t values (1)");
        throw std::runtime_error("fails midway");
    } catch (const std::runtime_error &) {
    }
    EXPECT_EQ(count(*conn, "t"), 0);
    EXPECT_FALSE(conn->inTransaction());

    {
        PgTransaction outer(*conn);
        conn->exec("insert into t values (1)");
        // Since outer is already open, inner works on a savepoint. The bad insert throws before
        // inner.commit(), so the destructor goes back to the savepoint, which drops row 2 and
        // makes the outer transaction usable again.
        try {
            PgTransaction inner(*conn);
            EXPECT_TRUE(inner.isSavepoint());
            conn->exec("insert into t values (2)");
            conn->exec("insert into t values ('not a number')"); // aborts the transaction
            inner.commit();
        } catch (const PgError &) {
        }
        {
            // A second nested guard after the failed one shows that outer can still take work.
            PgTransaction inner(*conn);
            conn->exec("insert into t values (3)");
            inner.commit();
        }
        outer.commit();
    }
    // Row 1 comes from outer and row 3 from the second inner guard; row 2 went with its savepoint.
    EXPECT_EQ(conn->selectValue("select string_agg(v::text, ',' order by v) from t").toString(), QString("1,3"));

    // Named savepoints.
    conn->begin();
    conn->exec("insert into t values (4)");
    // The space and the capitals mean the name works only if it is quoted as an identifier, in the
    // same way in both calls.
    conn->savepoint("Before Five");
    conn->exec("insert into t values (5)");
    conn->rollbackToSavepoint("Before Five");
    conn->commit();
    // Rows 1, 3 and 4 remain.
    EXPECT_EQ(count(*conn, "t"), 3);

    // COMMIT of a failed transaction is a failure, not a success.
    conn->begin();
    EXPECT_THROW(conn->exec("select 1/0"), PgError);
    // The server answers COMMIT in an aborted transaction with a rollback and no error, so the
    // layer itself has to notice and throw. The transaction is over all the same.
    EXPECT_THROW(conn->commit(), PgError);
    EXPECT_FALSE(conn->inTransaction());
}

TEST_F(PgServer, ScriptKeepsStatementsBeforeAFailureAndLoadsCopyBlocks)
{
    // Six statements count: create table, create function, COPY with its data, and three inserts.
    // The backslash lines at both ends are not statements, and the semicolons in the comment, the
    // function body and the COPY data must not split anything.
    const QString script = QString::fromUtf8(
        "\\restrict k3y\n"
        "create table a (id int, label text);\n"
        "create function twice(x int) returns int language plpgsql as $fn$\n"
        "begin\n  -- a comment; with a semicolon\n  return x * 2;\nend;\n$fn$;\n"
        "COPY a (id, label) FROM stdin;\n"
        "1\tone;\\ttab\n"
        "2\t\\N\n"
        "\\.\n"
        "insert into a values (twice(5), 'ten');\n"
        "insert into a values ('bad');\n"
        "insert into a values (99, 'after');\n"
        "\\unrestrict k3y\n");

    int progressCalls = 0;
    PgScriptOptions stop;
    stop.progress = [&](int, int total, const PgScriptStatement &) {
        EXPECT_EQ(total, 6);
        ++progressCalls;
        return true;
    };
    const PgScriptReport r = runScript(*conn, script, stop);
    EXPECT_EQ(r.total, 6);
    // Indexes start at 0: statements 0 to 3 succeed and index 4 fails. Its line, 14, is counted
    // from 1 over the whole text, including the function body and the COPY rows.
    EXPECT_EQ(r.executed, 4);
    EXPECT_TRUE(r.stopped);
    ASSERT_EQ(r.failures.size(), 1);
    EXPECT_EQ(r.failures[0].index, 4);
    EXPECT_EQ(r.failures[0].line, 14);
    EXPECT_EQ(r.failures[0].sql, QString("insert into a values ('bad')"));
    // 22P02 is the SQLSTATE for text that is not valid for the type, here 'bad' for an integer.
    EXPECT_EQ(r.failures[0].error.sqlState(), QString("22P02"));
    // The failing statement is reported as well: four that worked plus one.
    EXPECT_EQ(progressCalls, 5);
    // The four statements before the failure keep their effect. The escaped tab in the first COPY
    // row has become a real one, and the null marker in the second a NULL.
    EXPECT_EQ(conn->selectValue("select string_agg(id || '=' || coalesce(label, 'NULL'), ',' order by id) from a")
                  .toString(),
              QString("1=one;\ttab,2=NULL,10=ten"));

    // Collecting errors runs everything that can run.
    conn->exec("drop table a; drop function twice(int)");
    PgScriptOptions collect;
    collect.stopOnError = false;
    const PgScriptReport all = runScript(*conn, script, collect);
    // Only the bad insert is missing from the six, so the table holds ids 1, 2, 10 and 99. One
    // failure is enough to make ok() false although the run reached the end.
    EXPECT_EQ(all.executed, 5);
    EXPECT_EQ(all.failures.size(), 1);
    EXPECT_FALSE(all.ok());
    EXPECT_EQ(count(*conn, "a"), 4);
}

TEST_F(PgServer, CopyRoundTripKeepsHostileTextsAndNulls)
{
    conn->exec("create table c (id int, s text, n numeric, d date, b bytea)");
    // These texts collide with COPY's text format: its column separator, its row end, its escape
    // character and the two characters that mean NULL when unescaped. The empty text must not
    // become NULL either.
    const QStringList texts{"tab\there", "line\nbreak", "cr\rlf\r\n", "back\\slash", "\\N", "", "é ü €",
                            QString(200, QChar('x'))};
    {
        PgCopyIn copy(*conn, "c", {"id", "s", "n", "d", "b"});
        // The amounts are i * 12345 ten-thousandths, so row 1 holds 1.2345 and reads back below as
        // 12345.
        for (int i = 0; i < texts.size(); ++i)
            copy.writeRow({i, texts[i], QVariant::fromValue(PgNumeric::fromScaled(i * 12345, 4)),
                           QDate(2024, 1, 1 + i), QByteArray("\t\\\n", 3)});
        // Id 100 sorts after the ids 0 to 7, so this row of nulls is the last one, at index
        // texts.size().
        copy.writeRow({100, QVariant(), QVariant(), QVariant(), QVariant()});
        EXPECT_EQ(copy.finish(), texts.size() + 1);
    }
    const PgResult r = conn->exec("select id, s, n, d, b from c order by id");
    ASSERT_EQ(r.rowCount(), texts.size() + 1);
    for (int i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(r.value(i, 1).toString(), texts[i]) << i;
        EXPECT_EQ(r.toCurrencyRaw(i, 2), i * 12345);
        EXPECT_EQ(r.value(i, 3).toDate(), QDate(2024, 1, 1 + i));
        EXPECT_EQ(r.value(i, 4).toByteArray(), QByteArray("\t\\\n", 3));
    }
    // Starts at column 1 because the id is the one value set in that row.
    for (int col = 1; col < 5; ++col)
        EXPECT_FALSE(r.value(texts.size(), col).isValid());

    // A bad row aborts the whole COPY and leaves the connection usable.
    {
        PgCopyIn copy(*conn, "c", {"id"});
        copy.writeRow({QString("not a number")});
        // The server is the one that converts the text to int, so the error is expected from
        // finish() and not from writeRow().
        EXPECT_THROW(copy.finish(), PgError);
    }
    EXPECT_FALSE(conn->inTransaction());
    EXPECT_EQ(count(*conn, "c"), texts.size() + 1);
    // An abandoned COPY loads nothing.
    {
        // The object goes out of scope without finish(), so its destructor has to end the COPY
        // without keeping the row.
        PgCopyIn copy(*conn, "c", {"id"});
        copy.writeRow({1});
    }
    EXPECT_EQ(count(*conn, "c"), texts.size() + 1);
}

// Another window's statement (run while the holder processes events, or from another thread) must
// never land inside a COPY or a transaction that a run holds: it is refused and nothing is sent.
TEST_F(PgServer, ExclusiveUseRefusesOtherCallersDuringCopyAndTransaction)
{
    conn->exec("create table c (id int)");
    // Returns the message of a usage error, "wrong kind" for another PgError, and an empty string
    // when the call went through.
    const auto refusedWith = [](const std::function<void()> &call) {
        try {
            call();
        } catch (const PgError &e) {
            return e.kind() == PgError::Kind::Usage ? e.message() : QStringLiteral("wrong kind");
        }
        return QString();
    };
    {
        // This label comes back in the message shown to whoever is refused.
        PgExclusiveUse use(*conn, QStringLiteral("l'import de ventes"));
        PgCopyIn copy(*conn, "c", {"id"});
        copy.writeRow({1});
        // The calls here share one thread, so the thread alone cannot tell the holder from others.
        // away() runs its function as a caller that is not the holder.
        const QString during = use.away([&] { return refusedWith([&] { conn->exec("insert into c values (2)"); }); });
        EXPECT_TRUE(during.contains(QStringLiteral("occupée par l'import de ventes"))) << qPrintable(during);
        // A second holder and another thread are refused too; the holder itself goes on.
        EXPECT_FALSE(refusedWith([&] { PgExclusiveUse second(*conn, "autre"); }).isEmpty());
        QString fromThread;
        // Joined at once, so the holder does not touch the connection meanwhile and fromThread is
        // complete when it is read.
        std::thread([&] { fromThread = refusedWith([&] { conn->selectValue("select 1"); }); }).join();
        EXPECT_FALSE(fromThread.isEmpty());
        copy.writeRow({3});
        // Counts rows 1 and 3; the refused insert of 2 left no trace in the stream.
        EXPECT_EQ(copy.finish(), 2);

        // The same exclusive use continues after the COPY and now covers a transaction.
        PgTransaction tx(*conn);
        conn->exec("insert into c values (4)");
        // If this were let through, it would throw away row 4, which belongs to the holder.
        EXPECT_FALSE(use.away([&] { return refusedWith([&] { conn->rollback(); }); }).isEmpty());
        EXPECT_FALSE(use.away([&] { return refusedWith([&] { PgCopyIn other(*conn, "c", {"id"}); }); }).isEmpty());
        tx.commit();
    }
    // Released with its scope: everyone may use the connection again.
    EXPECT_EQ(conn->selectValue("select string_agg(id::text, ',' order by id) from c").toString(), QString("1,3,4"));
}

TEST_F(PgServer, CancelStopsARunningStatementFromAnotherThread)
{
    // Atomic because the test thread writes it while the canceller reads it.
    std::atomic<bool> stop{false};
    std::thread canceller([&] {
        // Cancelling before the statement runs does nothing: repeat until it has stopped.
        while (!stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            conn->cancel();
        }
    });
    QElapsedTimer t;
    t.start();
    bool cancelled = false;
    try {
        // Sleeps 30 seconds against a limit of 10 below, so a statement that simply ran to its end
        // cannot pass.
        conn->exec("select pg_sleep(30)");
    } catch (const PgError &e) {
        cancelled = e.isCancelled();
        // 57014 is the SQLSTATE for a cancelled query.
        EXPECT_EQ(e.sqlState(), QString("57014"));
    }
    // The canceller must be stopped and joined before the next statement, or it would go on
    // sending cancels while that one runs. A thread still joinable at its destruction would also
    // terminate the program.
    stop = true;
    canceller.join();
    EXPECT_TRUE(cancelled);
    EXPECT_LT(t.elapsed(), 10000);
    EXPECT_EQ(conn->selectValue("select 2").toInt(), 2);
}

TEST_F(PgServer, NoticesReachTheHandlerWithSeverityAndState)
{
    QList<PgNotice> notices;
    conn->setNoticeHandler([&](const PgNotice &n) { notices.append(n); });
    conn->exec("do $$ begin raise notice 'progressvente: %', 12; "
               "raise warning using message = 'careful', errcode = '01007', hint = 'h'; end $$");
    // ASSERT and not EXPECT, because the lines below index the list.
    ASSERT_EQ(notices.size(), 2);
    EXPECT_EQ(notices[0].severity, QString("NOTICE"));
    // The notice sets no errcode and reports 00000, while the warning's own code and hint must
    // come through unchanged.
    EXPECT_EQ(notices[0].sqlState, QString("00000"));
    EXPECT_EQ(notices[0].message, QString("progressvente: 12"));
    EXPECT_EQ(notices[1].severity, QString("WARNING"));
    EXPECT_EQ(notices[1].sqlState, QString("01007"));
    EXPECT_EQ(notices[1].hint, QString("h"));
}

TEST_F(PgServer, LostConnectionReconnectsAndRunsTheHookAgain)
{
    QList<bool> hookRuns; // the "reconnected" flag of each run
    int reconnects = 0;
    conn->setAfterConnect([&](PgConnection &c, bool reconnected) {
        hookRuns.append(reconnected);
        // The false makes each setting last for the session and not just the transaction. A new
        // session starts without them, which is why the hook has to run after every connect.
        c.exec("select set_config('myvars.owner', :o, false), set_config('myvars.schema', :s, false)",
               PgParams{{"o", "owner_role"}, {"s", "tarsel,public"}});
    });
    conn->setReconnectHandler([&] { ++reconnects; });
    conn->setSearchPath("pg_catalog, public");
    conn->open(); // opened by the caller: not a reconnection
    conn->reconnect();
    EXPECT_EQ(hookRuns, (QList<bool>{false, true}));
    // The hook ran for the explicit reconnect() too, but the reconnect handler did not: it is not
    // called for a reconnection the caller asked for.
    EXPECT_EQ(reconnects, 0);
    hookRuns.clear();
    EXPECT_EQ(conn->selectValue("select current_setting('myvars.owner')").toString(), QString("owner_role"));

    // The backend pid identifies the session, so a different pid later proves that a new one was
    // opened.
    const int pid = conn->selectValue("select pg_backend_pid()").toInt();
    {
        PgConnection admin(settings);
        admin.open();
        // True means only that the signal was sent; the backend may still be alive for a moment,
        // hence the wait.
        EXPECT_TRUE(admin.selectValue("select pg_terminate_backend(:pid)", PgParams{{"pid", pid}}).toBool());
    }
    // Let the backend go.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The first statement after the loss must succeed without help from the caller: reconnect,
    // restore the search path, run the hook, then execute. The four columns check the outcome in
    // one go.
    const PgResult r = conn->exec("select current_setting('myvars.owner'), current_setting('myvars.schema'), "
                                  "current_setting('search_path'), pg_backend_pid()");
    EXPECT_EQ(r.value(0, 0).toString(), QString("owner_role"));
    EXPECT_EQ(r.value(0, 1).toString(), QString("tarsel,public"));
    EXPECT_EQ(r.value(0, 2).toString(), QString("pg_catalog, public"));
    EXPECT_NE(r.value(0, 3).toInt(), pid);
    EXPECT_EQ(reconnects, 1);
    EXPECT_EQ(hookRuns, QList<bool>{true});

    // Lost inside a transaction: refused, never silently continued outside it.
    conn->begin();
    // A temporary table lives and dies with its session, so it cannot exist after a reconnection.
    conn->exec("create temp table x (v int)");
    const int pid2 = conn->selectValue("select pg_backend_pid()").toInt();
    testdb::adminExec(QStringLiteral("select pg_terminate_backend(%1)").arg(pid2));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_THROW(conn->exec("insert into x values (1)"), PgError);
    // One refusal is not enough. This select needs nothing from the lost session and would succeed
    // on a new one, outside the transaction the caller believes is open.
    EXPECT_THROW(conn->exec("select 1"), PgError);
    // The transaction counts as open until the caller ends it; after rollback() statements work
    // again on a new session, the second automatic reconnection.
    EXPECT_TRUE(conn->inTransaction());
    conn->rollback();
    EXPECT_EQ(conn->selectValue("select 3").toInt(), 3);
    EXPECT_EQ(reconnects, 2);

    // A clone has the same settings and hook, and a session of its own.
    auto second = conn->clone();
    second->open();
    EXPECT_EQ(second->selectValue("select current_setting('myvars.owner')").toString(), QString("owner_role"));
    EXPECT_NE(second->selectValue("select pg_backend_pid()").toInt(), conn->selectValue("select pg_backend_pid()").toInt());
}

TEST_F(PgServer, LargeResultsArriveInChunks)
{
    QList<int> sizes;
    qint64 sum = 0;
    const qint64 rows = conn->stream("select g, g::numeric / 100 as amount from generate_series(1, :n) g",
                                     PgParams{{"n", 25000}}, 10000, [&](const PgResult &chunk) {
                                         sizes.append(chunk.rowCount());
                                         // Each amount is g / 100, so its raw value is g * 100.
                                         for (int i = 0; i < chunk.rowCount(); ++i)
                                             sum += chunk.toCurrencyRaw(i, 1);
                                         return true;
                                     });
    EXPECT_EQ(rows, 25000);
    // The last chunk holds the remainder and may be shorter than the size asked for.
    EXPECT_EQ(sizes, (QList<int>{10000, 10000, 5000}));
    // The sum of 1 to 25000 is 312512500, times 100 gives 31251250000. That is beyond 32 bits, so
    // the calculation starts from a qint64.
    EXPECT_EQ(sum, qint64(25000) * 25001 / 2 * 100);
    EXPECT_FALSE(conn->inTransaction());

    // Stopping early, inside the caller's transaction, leaves it open.
    conn->begin();
    int chunks = 0;
    conn->stream("select g from generate_series(1, 100) g", PgParams(), 10, [&](const PgResult &) {
        // True on the first chunk and false on the second, so 2 of the 10 possible chunks are
        // delivered.
        return ++chunks < 2;
    });
    EXPECT_EQ(chunks, 2);
    EXPECT_TRUE(conn->inTransaction());
    conn->commit();
}

TEST_F(PgServer, HelpersQuoteAndReport)
{
    // The member and the free function must agree; a double quote inside the name is doubled.
    EXPECT_EQ(conn->quoteIdent("a\"b"), QString("\"a\"\"b\""));
    EXPECT_EQ(quoteIdent("a\"b"), QString("\"a\"\"b\""));
    const QString lit = conn->quoteLiteral("it's \\ here");
    // Checked by letting the server read the literal, not by its spelling, since a backslash can
    // be quoted in more than one valid way.
    EXPECT_EQ(conn->selectValue("select " + lit).toString(), QString("it's \\ here"));
    // The number is the major version times 10000, so this asks for PostgreSQL 15 or later.
    EXPECT_GE(conn->serverVersion(), 150000);
    // Compared with the catalogue, so the test holds whether or not the role is a superuser.
    EXPECT_EQ(conn->isSuperUser(), conn->selectValue("select rolsuper from pg_roles where rolname = current_user").toBool());
    EXPECT_EQ(conn->selectValue("select current_setting('application_name')").toString(), QString("tarsel-pg-tests"));
    EXPECT_EQ(conn->selectValue("select current_setting('client_encoding')").toString(), QString("UTF8"));
    // Several statements in one text run when there is no parameter.
    EXPECT_EQ(conn->exec("create table m (v int); insert into m values (1); select count(*) from m").value(0, 0).toInt(), 1);
}
