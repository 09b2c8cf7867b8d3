// Builds the database "tarsel_template" that database tests clone: the schema installed by the
// scripts of sql/ as start-up installs it. A failing script fails the run and leaves no template.
#include "tests/support/TestDb.h"
#include "tests/sql/SchemaInstall.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <cstdio>
#include <stdexcept>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Without a server a local run ends with 0, so a script that calls this program can go on;
    // under CI the same lack is an error.
    if (testdb::unavailable()) {
        if (qEnvironmentVariable("CI") == QLatin1String("true")) {
            std::fprintf(stderr, "TARSEL_TEST_PG is not set under CI\n");
            return 1;
        }
        std::printf("TARSEL_TEST_PG not set: no template made\n");
        return 0;
    }
    const QString dir = schemainstall::sqlDir();
    try {
        // "with (force)" ends sessions still open on the old template, which would otherwise make
        // the drop fail.
        testdb::adminExec(QStringLiteral("drop database if exists tarsel_template with (force)"));
        testdb::adminExec(QStringLiteral("create database tarsel_template template template0 encoding 'UTF8'"));
        QString ci = testdb::serverConninfo();
        // The server's own dbname gives way to the new one: "host=h dbname=postgres" becomes
        // "host=h dbname=tarsel_template".
        ci.replace(QRegularExpression(QStringLiteral("(^|\\s)dbname=\\S+")), QString());
        {
            schemainstall::Conn conn(ci.trimmed() + QStringLiteral(" dbname=tarsel_template"));
            schemainstall::installSchema(conn.get(), dir);
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "tarsel_template: schema installation from %s failed: %s\n",
                     qPrintable(dir), e.what());
        try {
            // TestDatabase looks for the template by name alone, so a half-installed one would be
            // cloned. A failure of this drop is swallowed to keep the exit code at 1.
            testdb::adminExec(QStringLiteral("drop database if exists tarsel_template with (force)"));
        } catch (...) {
        }
        return 1;
    }
    std::printf("tarsel_template ready (scripts of %s)\n", qPrintable(dir));
    return 0;
}
