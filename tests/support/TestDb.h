#pragma once
// Per-test databases on the throwaway server of scripts/test (conninfo in TARSEL_TEST_PG).
// Without TARSEL_TEST_PG a database test is skipped, except under CI=true where it fails.

#include <gtest/gtest.h>

#include <QString>

namespace testdb {

// Conninfo of the server's maintenance database, or empty when there is none.
QString serverConninfo();

// True when database tests cannot run here; call through TARSEL_REQUIRE_DB.
bool unavailable();

// A fresh database cloned from "tarsel_template" (the installed schema) or from template0 when
// asked for, dropped when the object goes.
class TestDatabase
{
public:
    explicit TestDatabase(bool fromSchemaTemplate = true);
    ~TestDatabase();
    TestDatabase(const TestDatabase &) = delete;
    TestDatabase &operator=(const TestDatabase &) = delete;

    const QString &name() const { return m_name; }
    QString conninfo() const;                   // libpq conninfo of this database
    QString host() const;                       // parts of it, for code that takes them apart
    int port() const;
    QString user() const;

private:
    QString m_name;
};

// Runs one statement on the server's maintenance database; throws std::runtime_error on failure.
void adminExec(const QString &sql);

// pg_dump of the database with the given options ("--schema-only"...), without the \restrict and
// \unrestrict lines, whose session keys change at every run. Fails the calling test when pg_dump fails.
QString pgDump(const TestDatabase &db, const QString &what);

} // namespace testdb

#define TARSEL_REQUIRE_DB()                                                                   \
    do {                                                                                      \
        if (testdb::unavailable()) {                                                          \
            if (qEnvironmentVariable("CI") == QLatin1String("true"))                          \
                FAIL() << "TARSEL_TEST_PG is not set under CI";                               \
            GTEST_SKIP() << "TARSEL_TEST_PG not set: database test skipped";                  \
        }                                                                                     \
    } while (0)
