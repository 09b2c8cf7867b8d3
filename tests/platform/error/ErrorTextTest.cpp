// The one text of an exception: a server error's detail and hint must follow its message wherever the
// error is shown, and any other exception keeps its own text.

#include "platform/error/Error.h"
#include "platform/net/Http.h"
#include "platform/pg/PgError.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace {

pg::PgError serverError(const QString &detail, const QString &hint)
{
    pg::PgError e(pg::PgError::Kind::Sql, QStringLiteral("la valeur d'une clé dupliquée rompt la contrainte « u_pkey »"),
                  QStringLiteral("insert into u values (1)"));
    e.setServerFields(QStringLiteral("23505"), detail, hint, QStringLiteral("ERROR"));
    return e;
}

// A class two levels below the root that adds details of its own.
class LevelOne : public tarsel::Error
{
public:
    using Error::Error;
};
class LevelTwo : public LevelOne
{
public:
    using LevelOne::LevelOne;
    QStringList details() const override { return {QStringLiteral("second line")}; }
};

struct TextCase {
    const char *name;
    std::function<void()> raise;
    QString expected;
};

TEST(ErrorText, OfEveryKindOfException)
{
    const QString msg = QStringLiteral("la valeur d'une clé dupliquée rompt la contrainte « u_pkey »");
    const TextCase cases[] = {
        {"server error with detail and hint",
         [] { throw serverError(QStringLiteral("La clé « (id)=(1) » existe déjà."), QStringLiteral("Changez la clé.")); },
         msg + QStringLiteral("\nLa clé « (id)=(1) » existe déjà.\nChangez la clé.")},
        {"server error with detail only", [] { throw serverError(QStringLiteral("La clé existe déjà."), QString()); },
         msg + QStringLiteral("\nLa clé existe déjà.")},
        {"server error with hint only", [] { throw serverError(QString(), QStringLiteral("Changez la clé.")); },
         msg + QStringLiteral("\nChangez la clé.")},
        {"server error without either", [] { throw serverError(QString(), QString()); }, msg},
        {"binding error",
         [] { throw pg::PgError(pg::PgError::Kind::Bind, QStringLiteral("paramètre :a sans valeur"), QStringLiteral("select :a")); },
         QStringLiteral("paramètre :a sans valeur")},
        {"root class itself", [] { throw tarsel::Error(QStringLiteral("Échec € ")); }, QStringLiteral("Échec € ")},
        {"derived class caught by the root", [] { throw LevelTwo(QStringLiteral("first line")); },
         QStringLiteral("first line\nsecond line")},
        {"class derived from a derived class without details",
         [] { throw net::HttpError(404, "nothing here", QStringLiteral("https://127.0.0.1/x")); },
         QStringLiteral("HTTP 404 (https://127.0.0.1/x)")},
        {"plain std::exception in UTF-8", [] { throw std::runtime_error("fichier illisible : é"); },
         QStringLiteral("fichier illisible : é")},
    };
    for (const TextCase &c : cases) {
        try {
            c.raise();
            ADD_FAILURE() << c.name << ": nothing thrown";
        } catch (const std::exception &e) {
            EXPECT_EQ(tarsel::errorText(e), c.expected) << c.name;
        }
    }
}

// what() must be the message in UTF-8 and stay valid while the error lives, also after a copy (an
// exception is copied when it is thrown and may be copied again by std::exception_ptr).
TEST(ErrorText, WhatIsTheMessageInUtf8AndOutlivesCopies)
{
    const QString msg = QStringLiteral("Relevé € introuvable");
    std::exception_ptr kept;
    try {
        throw LevelTwo(msg);
    } catch (const tarsel::Error &e) {
        EXPECT_EQ(e.message(), msg);
        EXPECT_EQ(QString::fromUtf8(e.what()), msg);
        EXPECT_EQ(tarsel::errorText(e), msg + QStringLiteral("\nsecond line")) << "details through a base reference";
        kept = std::current_exception();
    }
    try {
        std::rethrow_exception(kept);
    } catch (const std::exception &e) {
        EXPECT_STREQ(e.what(), msg.toUtf8().constData());
    }
}

} // namespace
