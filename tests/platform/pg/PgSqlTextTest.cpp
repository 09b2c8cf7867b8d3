// SQL text handling that needs no server: named parameters, macros, binding errors, decimal reading,
// script splitting and COPY row formatting.

#include "platform/pg/PgCopy.h"
#include "platform/pg/PgError.h"
#include "platform/pg/PgParams.h"
#include "platform/pg/PgResult.h"
#include "platform/pg/PgScript.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QPoint>

#include <limits>

using namespace pg;

// Each case holds the input, the expected SQL and the parameter names in order of first
// appearance, so a name's position in the list plus one is its $ number. Names come back in lower
// case: :A and :a therefore share $1, and :TableName is reported as tablename. Text with nothing
// to bind must come out unchanged.
TEST(PgRewrite, NamedParametersBecomePositional)
{
    struct Case
    {
        const char *in;
        const char *out;
        QStringList names;
    };
    const Case cases[] = {
        {"select :a, :b", "select $1, $2", {"a", "b"}},
        {"select :A + :a", "select $1 + $1", {"a"}},                                     // one parameter
        {"where x = :id::int and y = :ids::INT[]", "where x = $1::int and y = $2::INT[]", {"id", "ids"}},
        {"select x::text, y ::name", "select x::text, y ::name", {}},                   // casts
        {"select ':a', E'\\':b', 'it''s :c'", "select ':a', E'\\':b', 'it''s :c'", {}}, // strings
        {"select \":col\" from t where v=:v", "select \":col\" from t where v=$1", {"v"}},
        {"select $$ :a; $$, $fn$ :b $x$ :c $fn$, :d", "select $$ :a; $$, $fn$ :b $x$ :c $fn$, $1", {"d"}},
        {"select 1 -- :a\n, :b", "select 1 -- :a\n, $1", {"b"}},
        {"select /* :a /* nested :b */ :c */ :d", "select /* :a /* nested :b */ :c */ $1", {"d"}},
        {"values(:a,:b);(:c)||:d", "values($1,$2);($3)||$4", {"a", "b", "c", "d"}},
        {"where conrelid = :TableName::regclass::oid AND conname=:extname ",
         "where conrelid = $1::regclass::oid AND conname=$2 ", {"tablename", "extname"}},
        {"select a$b, :x from t$1", "select a$b, $1 from t$1", {"x"}},                 // $ inside names
        // a backslash escapes only in an E-string
        {"select 'a\\', :b, E'c\\', :d'", "select 'a\\', $1, E'c\\', :d'", {"b"}},
        {"select :été, :_x1", "select $1, $2", {"été", "_x1"}},
        {"a := 1; b[1:2]", "a := 1; b[1:2]", {}},
    };
    for (const Case &c : cases) {
        // Both sides are decoded as UTF-8 so that accented names such as :été compare as
        // characters, not as bytes.
        const PgRewrittenSql r = rewriteNamedParams(QString::fromUtf8(c.in));
        EXPECT_EQ(r.sql, QString::fromUtf8(c.out)) << c.in;
        EXPECT_EQ(r.names, c.names) << c.in;
    }
}

TEST(PgRewrite, MacrosAreSubstitutedOutsideQuotesOnly)
{
    // In the text below, &t and &where name macros and are replaced. The && and the & followed by
    // a space name nothing and must survive as operators, and the quoted '&t' stays a literal.
    const QHash<QString, QString> macros{{"where", "id = :id"}, {"t", "titres"}};
    EXPECT_EQ(substituteMacros("select * from &T where &where and '&t' = x && y & z", macros),
              QString("select * from titres where id = :id and '&t' = x && y & z"));
    // The macro text takes part in the parameters.
    PgParams p{{"id", 5}};
    // The macro is set as T but used as &t, so the lookup must ignore case.
    p.setMacro("T", "titres");
    // One call does both steps: &t is expanded and :id becomes $1, with id as the only value
    // supplied.
    const PgBoundStatement st = bindStatement("select * from &t where id = :id", p);
    EXPECT_EQ(st.sql, QByteArray("select * from titres where id = $1"));
}

TEST(PgBind, ErrorsAreRaisedBeforeAnythingIsSent)
{
    // Returns the message of the PgError raised by binding, or a null string if nothing is thrown,
    // so a missing error shows up as a failed message comparison.
    auto bindError = [](const QString &sql, const PgParams &p) -> QString {
        try {
            bindStatement(sql, p);
        } catch (const PgError &e) {
            EXPECT_EQ(e.kind(), PgError::Kind::Bind);
            // The error must carry the SQL as the caller wrote it, with its :names, not the
            // rewritten $ form.
            EXPECT_EQ(e.sql(), sql);
            return e.message();
        }
        return QString();
    };
    // Two names against one value: the count is checked, and the message quotes the SQL.
    EXPECT_EQ(bindError("select :a, :b", PgParams({"a", "b"}, {1})),
              QString("ExecRequete: Nombre de paramètres incohérent select :a, :b"));
    // A PgParams built from pairs is checked by name in both directions: a placeholder without a
    // value fails here, and a value without a placeholder fails in the next check.
    EXPECT_EQ(bindError("select :a, :b", PgParams{{"a", 1}}), QString("ExecRequete: paramètre \":b\" sans valeur"));
    EXPECT_EQ(bindError("select :a", PgParams{{"a", 1}, {"zz", 2}}),
              QString("ExecRequete: paramètre \"zz\" absent de la requête"));
    // The index in this message counts from 0, so paramValues[0] is the value of $1.
    EXPECT_EQ(bindError("select :a", PgParams{{"a", QVariant(QPoint(1, 2))}}),
              QString("doPrepareRequeteP: paramValues[0] : type inconnu QPoint"));
}

TEST(PgBind, ValuesAreTypedAndNullIsNotEmpty)
{
    // The placeholders appear in the same order as the checks below: index 0 is :n, index 4 is :f
    // and index 9 is :ids. Reordering the SQL would shift the indexes.
    const PgBoundStatement st = bindStatement(
        "select :n, :e, :i, :big, :f, :b, :d, :m, :bytes, :ids",
        PgParams{{"n", QVariant()}, {"e", QString("")}, {"i", 42}, {"big", qint64(5000000000)},
                 {"f", 0.1}, {"b", true}, {"d", QDate(2025, 1, 27)},
                 {"m", QVariant::fromValue(PgNumeric::fromScaled(-123456, 4))},
                 {"bytes", QByteArray("\0\x01", 2)}, {"ids", QVariantList{1, 2, QVariant()}}});
    ASSERT_EQ(st.values.size(), 10);
    // A null QVariant sets the null flag, whereas an empty string leaves it clear and binds a
    // value of length zero.
    EXPECT_TRUE(st.nulls[0]);
    EXPECT_FALSE(st.nulls[1]);
    EXPECT_EQ(st.values[1], QByteArray());
    EXPECT_EQ(st.values[2], "42");
    // An int and a qint64 too large for 32 bits must get different type numbers.
    EXPECT_EQ(st.types[2], 23u);
    EXPECT_EQ(st.types[3], 20u);
    EXPECT_EQ(st.values[4], "0.1");
    EXPECT_EQ(st.values[5], "true");
    EXPECT_EQ(st.values[6], "2025-01-27");
    // The raw integer -123456 with scale 4 becomes the text -12.3456, without passing through a
    // double.
    EXPECT_EQ(st.values[7], "-12.3456");
    EXPECT_EQ(st.types[7], 1700u);
    // Bytes travel as hexadecimal text after \x. The source array is built with an explicit length
    // of 2 because its first byte is zero.
    EXPECT_EQ(st.values[8], "\\x0001");
    EXPECT_EQ(st.values[9], "{\"1\",\"2\",NULL}");
}

TEST(PgDecimal, ScaledFromTextIsExactAndRoundsHalfToEven)
{
    // The expected raw is the value times ten to the power of scale. With scale 4, 1.00005 gives
    // 10000.5 and goes to the even 10000, 1.00015 gives 10001.5 and goes to 10002, and 1.000051 is
    // past the half and goes up to 10001.
    struct Case
    {
        const char *text;
        int scale;
        qint64 raw;
        bool ok;
    };
    const Case cases[] = {
        {"12345678901234.5678", 4, 123456789012345678LL, true},
        {"0.3", 4, 3000, true},
        {"-0.0005", 4, -5, true},
        {"1.00005", 4, 10000, true},  // half, even neighbour below
        {"1.00015", 4, 10002, true},  // half, even neighbour above
        {"1.000051", 4, 10001, true}, // above half
        {"-2.5", 0, -2, true},
        {"42", 2, 4200, true},
        {"1e-4", 4, 1, true},
        {"1.5E3", 4, 15000000, true},
        {"922337203685477.5807", 4, 9223372036854775807LL, true},
        {"922337203685477.5808", 4, 0, false}, // does not fit
        {"", 4, 0, false},
        {"1,5", 4, 0, false},
        {"NaN", 4, 0, false},
    };
    for (const Case &c : cases) {
        qint64 raw = 0;
        EXPECT_EQ(decimalToScaled(QString(c.text), c.scale, &raw), c.ok) << c.text;
        // The output is compared only on success; the raw of 0 in the failing cases is a filler,
        // not an expected result.
        if (c.ok) {
            EXPECT_EQ(raw, c.raw) << c.text;
        }
    }
    // The fraction is padded with zeros up to the scale, so 5 becomes 0.0005.
    EXPECT_EQ(PgNumeric::fromScaled(5, 4).text, QString("0.0005"));
    EXPECT_EQ(PgNumeric::fromScaled(-123456789012345678LL, 4).text, QString("-12345678901234.5678"));
    // The smallest qint64 has no positive counterpart in the same type, so formatting by negating
    // the value first would overflow.
    EXPECT_EQ(PgNumeric::fromScaled(std::numeric_limits<qint64>::min(), 4).text,
              QString("-922337203685477.5808"));
}

TEST(PgScriptSplit, StatementsQuotesCopyAndMetaCommands)
{
    const QString script = QString::fromUtf8(
        "\\restrict abc123\n"
        "-- header; comment\n"
        "SELECT pg_catalog.set_config('search_path', '', false);\n"
        "CREATE FUNCTION f() RETURNS int LANGUAGE plpgsql AS $body$\n"
        "BEGIN\n  RAISE NOTICE 'a;b'; RETURN 1;\nEND;\n$body$;\n"
        "/* a /* nested; */ comment; */ insert into t values ('x;y', E'\\';', \"a;b\");\n"
        "\\connect other\n"
        "COPY t (a, b) FROM stdin;\n"
        "1\tone;two\n"
        "2\t\\N\n"
        "\\.\n"
        "CREATE FUNCTION g() RETURNS int LANGUAGE sql BEGIN ATOMIC SELECT 1; SELECT CASE WHEN true THEN 2 END; END;\n"
        "create rule r as on insert to t do also (insert into u values (1); insert into u values (2));\n"
        "select 'last without semicolon'\n"
        "\\unrestrict abc123\n");
    const QList<PgScriptStatement> st = splitScript(script);
    ASSERT_EQ(st.size(), 7);
    EXPECT_EQ(st[0].sql, QString("SELECT pg_catalog.set_config('search_path', '', false)"));
    EXPECT_EQ(st[0].line, 3);
    EXPECT_TRUE(st[1].sql.startsWith("CREATE FUNCTION f()"));
    // The semicolons between the $body$ marks do not split, and the one that ends the statement is
    // dropped.
    EXPECT_TRUE(st[1].sql.endsWith("$body$"));
    EXPECT_EQ(st[1].line, 4);
    EXPECT_TRUE(st[2].sql.startsWith("insert into t")); // leading comments are not part of it
    EXPECT_TRUE(st[2].sql.endsWith("\"a;b\")"));
    EXPECT_TRUE(st[3].copyFromStdin);
    // The data are the raw lines after the COPY statement up to the \. line, which is left out.
    // Nothing is unescaped, and the semicolon in one;two does not split.
    EXPECT_EQ(st[3].copyData, QByteArray("1\tone;two\n2\t\\N\n"));
    // Inside BEGIN ATOMIC, semicolons belong to the body, and the END of the CASE must not be
    // taken for the one that closes it.
    EXPECT_TRUE(st[4].sql.endsWith("END; END"));
    // Semicolons inside parentheses do not split either.
    EXPECT_TRUE(st[5].sql.endsWith("values (2))"));
    // The final statement has no semicolon, and the meta-command on the next line must not be
    // swallowed into it.
    EXPECT_EQ(st[6].sql, QString("select 'last without semicolon'"));
}

TEST(PgCopyFormat, EscapesTabsLineBreaksBackslashesAndNull)
{
    // A null becomes \N, while a text that really reads \N has its backslash doubled so that the
    // two stay distinct. The empty string leaves nothing between two tabs. The byte array is first
    // written as \x01 and then escaped like any text, hence its two backslashes.
    const QByteArray line = PgCopyIn::formatRow(
        {QString("a\tb\nc\r\\d"), QVariant(), QString(""), QString("\\N"), 3, 2.5, true, QDate(2024, 2, 29),
         QByteArray("\x01", 1)});
    EXPECT_EQ(line, QByteArray("a\\tb\\nc\\r\\\\d\t\\N\t\t\\\\N\t3\t2.5\ttrue\t2024-02-29\t\\\\x01\n"));
}
