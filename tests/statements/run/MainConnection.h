#pragma once
// The program's connection (platform/pg) on a test database, as the statements wizard gets it.

#include "platform/pg/PgConnection.h"
#include "tests/support/TestDb.h"

#include <memory>

namespace stmttest {

inline std::unique_ptr<pg::PgConnection> openMain(const testdb::TestDatabase &db)
{
    pg::PgSettings settings = pg::PgSettings::fromConninfo(db.conninfo());
    settings.searchPath = QStringLiteral("tarsel,public");
    auto c = std::make_unique<pg::PgConnection>(settings);
    c->open();
    return c;
}

} // namespace stmttest
