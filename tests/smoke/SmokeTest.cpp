#include "tests/support/TestDb.h"

#include <libpq-fe.h>

// The test harness itself: a cloned database is reachable and dropped afterwards.
TEST(TestHarness, ClonedDatabaseIsReachable)
{
    TARSEL_REQUIRE_DB();
    testdb::TestDatabase db;
    PGconn *c = PQconnectdb(db.conninfo().toUtf8().constData());
    ASSERT_EQ(PQstatus(c), CONNECTION_OK) << PQerrorMessage(c);
    PGresult *r = PQexec(c, "select current_database()");
    ASSERT_EQ(PQresultStatus(r), PGRES_TUPLES_OK);
    EXPECT_EQ(QString::fromUtf8(PQgetvalue(r, 0, 0)), db.name());
    PQclear(r);
    PQfinish(c);
}
