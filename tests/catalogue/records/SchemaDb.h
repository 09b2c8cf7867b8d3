#pragma once
// A fresh database holding the installed schema, and a connection on it with the program's search
// path, for the record windows' tests.

#include "platform/grid/GridDrop.h"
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
    int count(const QString &sql) { return conn->selectValue(sql).toInt(); }
    // "TYPE:code" of the codes rows of a title or release (idColumn "idtitre", "idsupport"), in order.
    QStringList codesOf(const QString &idColumn, int id)
    {
        QStringList out;
        const pg::PgResult r = conn->exec(
            QStringLiteral("SELECT codetype || ':' || code FROM codes WHERE %1 = %2 ORDER BY idcode").arg(idColumn).arg(id));
        for (int i = 0; i < r.rowCount(); ++i)
            out << r.value(i, 0).toString();
        return out;
    }
    // Rows dragged from a grid with these columns.
    static grid::GridDrop dragged(const QStringList &columns, const QList<QVariantList> &values)
    {
        grid::GridDrop d;
        d.columns = columns;
        d.rows = values;
        return d;
    }
    void TearDown() override
    {
        conn.reset();
        db.reset();
    }
    std::unique_ptr<testdb::TestDatabase> db;
    std::unique_ptr<pg::PgConnection> conn;
};
