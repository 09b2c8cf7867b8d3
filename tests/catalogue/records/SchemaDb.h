#pragma once
// A fresh database holding the installed schema, and a connection on it with the program's search
// path, for the record windows' tests.

#include "platform/pg/PgConnection.h"

#include "tests/support/TestDb.h"

#include <gtest/gtest.h>

#include <memory>

class SchemaDbTest : public ::testing::Test
{
protected:
    // Runs the fixture's statements once the connection is open.
    void openSchemaDb(const QString &fixtureSql)
    {
        db = std::make_unique<testdb::TestDatabase>();
        pg::PgSettings s = pg::PgSettings::fromConninfo(db->conninfo());
        s.searchPath = QStringLiteral("tarsel,public");
        conn = std::make_unique<pg::PgConnection>(s);
        conn->open();
        conn->execRaw(fixtureSql);
    }
    void TearDown() override
    {
        conn.reset();
        db.reset();
    }
    std::unique_ptr<testdb::TestDatabase> db;
    std::unique_ptr<pg::PgConnection> conn;
};
