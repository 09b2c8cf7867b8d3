#pragma once
// A test database with a connection and the code registration, for the catalogue and sheet imports.
#include "foundation/Codes.h"
#include "imports/ui/CodeRegistry.h"
#include "platform/pg/PgConnection.h"
#include "tests/support/TestDb.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << s.toStdString();
}

class CatalogueTestDb : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TARSEL_REQUIRE_DB();
        db = std::make_unique<testdb::TestDatabase>();
        pg::PgSettings s = pg::PgSettings::fromConninfo(db->conninfo());
        s.searchPath = QStringLiteral("tarsel,public");
        conn = std::make_unique<pg::PgConnection>(s);
        conn->open();
        codes = std::make_unique<TCodes>(*conn);
        registry = std::make_unique<TCodeRegistry>(*codes);
    }
    int count(const QString &sql) { return conn->selectValue(sql).toInt(); }
    QString value(const QString &sql) { return conn->selectValue(sql).toString(); }
    // A trigger that refuses the row whose column holds that text, to fail a run in its middle.
    void failOn(const QString &table, const QString &column, const QString &text)
    {
        conn->exec(QStringLiteral("CREATE FUNCTION boom() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                                  "IF NEW.%1::text = %2 THEN RAISE EXCEPTION 'boom'; END IF; RETURN NEW; END $$")
                       .arg(column, conn->quoteLiteral(text)));
        conn->exec(QStringLiteral("CREATE TRIGGER boom BEFORE INSERT ON %1 FOR EACH ROW EXECUTE FUNCTION boom()").arg(table));
    }

    std::unique_ptr<testdb::TestDatabase> db;
    std::unique_ptr<pg::PgConnection> conn;
    std::unique_ptr<TCodes> codes;
    std::unique_ptr<TCodeRegistry> registry;
};
