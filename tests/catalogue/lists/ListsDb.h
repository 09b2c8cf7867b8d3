#pragma once
// A database of its own for each test of the lists, filled by the test's fixture, with the messages
// recorded once it is filled; and the trigger that makes a statement fail on purpose.
#include "platform/messages/Messages.h"
#include "platform/pg/PgConnection.h"
#include "tests/support/TestDb.h"

#include <gtest/gtest.h>

#include <optional>

class ListsDb : public ::testing::Test
{
protected:
    std::optional<testdb::TestDatabase> db;
    std::optional<pg::PgConnection> conn;
    std::optional<ui::ScopedRecordingMessages> recorded;

    virtual QString fixtureSql() const = 0;
    virtual void afterFixture() {}

    void SetUp() override
    {
        TARSEL_REQUIRE_DB();
        fresh();
    }
    // A new database with the fixture again.
    void fresh()
    {
        recorded.reset();
        conn.reset();
        db.reset();
        db.emplace();
        conn.emplace(pg::PgSettings::fromConninfo(db->conninfo()));
        conn->setSearchPath(QStringLiteral("tarsel,public"));
        conn->open();
        conn->execRaw(fixtureSql());
        afterFixture();
        recorded.emplace();
    }
    qint64 count(const QString &sql) { return conn->selectValue(sql).toLongLong(); }
    QString text(const QString &sql) { return conn->selectValue(sql).toString(); }
    // Makes every row statement of that kind ("DELETE", "INSERT", "UPDATE") on the table fail.
    void failOn(const QString &kind, const QString &table)
    {
        conn->execRaw(QStringLiteral("CREATE OR REPLACE FUNCTION test_fail() RETURNS trigger LANGUAGE plpgsql AS "
                                     "$$BEGIN RAISE EXCEPTION 'injected failure'; END$$; "
                                     "CREATE TRIGGER test_fail BEFORE %1 ON %2 FOR EACH ROW EXECUTE FUNCTION test_fail();")
                          .arg(kind, table));
    }
};
