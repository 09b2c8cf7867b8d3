// Builds the database "tarsel_template" that database tests clone.
#include "tests/support/TestDb.h"

#include <cstdio>
#include <stdexcept>

int main()
{
    if (testdb::unavailable()) {
        if (qEnvironmentVariable("CI") == QLatin1String("true")) {
            std::fprintf(stderr, "TARSEL_TEST_PG is not set under CI\n");
            return 1;
        }
        std::printf("TARSEL_TEST_PG not set: no template made\n");
        return 0;
    }
    try {
        testdb::adminExec(QStringLiteral("drop database if exists tarsel_template with (force)"));
        testdb::adminExec(QStringLiteral("create database tarsel_template template template0 encoding 'UTF8'"));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::printf("tarsel_template ready\n");
    return 0;
}
