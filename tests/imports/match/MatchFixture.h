/*
 * Gives each test a database object and an open connection, filled with the same few reference
 * rows. A test calls Import first, passes the returned id to Line, runs the code under test on
 * conn, and reads the result back with Value or Int. When no database is available SetUp leaves db
 * and conn null, so a test has to start with TARSEL_REQUIRE_DB() before it uses a helper.
 */
#pragma once
// A database with one dealer ("DL", signature DL), a few countries, and helpers that write imports and
// sales lines directly, for the matching, the import list and the duplicates tests.

#include "platform/pg/PgConnection.h"
#include "tests/support/TestDb.h"

#include <gtest/gtest.h>

#include <QVariant>

#include <initializer_list>
#include <memory>
#include <utility>

namespace matchtest {

using Fields = std::initializer_list<std::pair<const char *, QVariant>>;

// The search path is set before opening, so unqualified table names are looked up in tarsel first,
// then public. The caller owns the connection and may open a second one on the same database to
// act as another session.
inline std::unique_ptr<pg::PgConnection> Connect(const testdb::TestDatabase &db)
{
    pg::PgSettings s = pg::PgSettings::fromConninfo(db.conninfo());
    s.searchPath = QStringLiteral("tarsel,public");
    auto c = std::make_unique<pg::PgConnection>(s);
    c->open();
    return c;
}

class MatchDbTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (testdb::unavailable())
            return;
        db = std::make_unique<testdb::TestDatabase>();
        conn = Connect(*db);
        // pays is emptied first so that ids 1 to 3 stand for known countries. Dealer 7 is the one
        // Import and Line use by default, and neither dealer has unique ISRCs.
        conn->execRaw(QStringLiteral(
            "INSERT INTO distributeurs (iddistributeur, nom, signature, isrcisunique, upcisuniversal) "
            "VALUES (7, 'Dealer', 'DL', false, false), (8, 'Other', 'OT', false, false);"
            "TRUNCATE pays; INSERT INTO pays (idpays, pays, code2l, code3l) VALUES "
            "(1, 'France', 'FR', 'FRA'), (2, 'Belgique', 'BE', 'BEL'), (3, 'Allemagne', 'DE', 'DEU');"));
    }

    // A dealer of 0 or less is stored as NULL. Returns the new idimport.
    int Import(int dealer = 7, const QString &type = QStringLiteral("VENTES"))
    {
        return conn
            ->selectValue(QStringLiteral("INSERT INTO imports (type, dateimport, iddistributeur, filename, datevente) "
                                         "VALUES (:type, current_date, :dealer, 'ventes.csv', '2024-03-31') RETURNING idimport"),
                          {{QStringLiteral("type"), type}, {QStringLiteral("dealer"), dealer > 0 ? QVariant(dealer) : QVariant()}})
            .toInt();
    }

    // A sales line of the import with the given columns (tors "S" unless given).
    int Line(int idimport, Fields fields)
    {
        // iddistributeur is in the column list from the start, so a value given for it only
        // replaces the parameter; adding the column again would make PostgreSQL reject the insert.
        // An empty QVariant stores NULL. Names go into the SQL as they are and must be real column
        // names.
        QStringList cols{QStringLiteral("idimport"), QStringLiteral("iddistributeur")};
        QStringList vals{QStringLiteral(":idimport"), QStringLiteral(":iddistributeur")};
        pg::PgParams p{{QStringLiteral("idimport"), idimport}, {QStringLiteral("iddistributeur"), 7}};
        bool tors = false;
        for (const auto &[name, value] : fields) {
            const QString n = QString::fromLatin1(name);
            tors = tors || n == QLatin1String("tors");
            if (n == QLatin1String("iddistributeur")) {
                p.set(n, value);
                continue;
            }
            cols.append(n);
            vals.append(QLatin1Char(':') + n);
            p.set(n, value);
        }
        if (!tors) {
            cols.append(QStringLiteral("tors"));
            vals.append(QStringLiteral("'S'"));
        }
        return conn
            ->selectValue(QStringLiteral("INSERT INTO ventes (%1) VALUES (%2) RETURNING idvente").arg(cols.join(u','), vals.join(u',')), p)
            .toInt();
    }

    QString Value(const QString &sql) { return conn->selectValue(sql).toString(); }
    int Int(const QString &sql) { return conn->selectValue(sql).toInt(); }

    // Declared before conn so that it is destroyed after it: the connection goes away before the
    // database object it came from.
    std::unique_ptr<testdb::TestDatabase> db;
    std::unique_ptr<pg::PgConnection> conn;
};

} // namespace matchtest
