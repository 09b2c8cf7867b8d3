/*
 * Splits a SQL script into statements in one pass and runs them in order on one connection.
 * splitScript() tracks parentheses and BEGIN ATOMIC bodies, so that a ';' inside either does not
 * end a statement, and it takes the data lines after a COPY ... FROM STDIN along with their
 * statement. runScript() splits the whole text before it runs anything, sends the COPY statements
 * through PgCopyIn and the others through execRaw(), and gathers the failures in its report.
 */
#include "platform/pg/PgScript.h"

#include "platform/pg/PgConnection.h"
#include "platform/pg/PgCopy.h"
#include "platform/pg/PgLex.h"

#include <QRegularExpression>

namespace pg {

namespace {

// The pattern is anchored, so the text must begin with the COPY itself, without blanks or comments
// before it. The dot also matches line breaks, which lets a column list span several lines.
bool isCopyFromStdin(const QString &sql)
{
    static const QRegularExpression re(QStringLiteral("^COPY\\b.*\\bFROM\\s+STDIN\\b"),
                                       QRegularExpression::CaseInsensitiveOption
                                           | QRegularExpression::DotMatchesEverythingOption);
    return re.match(sql).hasMatch();
}

// Lets "BEGIN ATOMIC" open a body only inside a routine definition; elsewhere the two words leave
// the splitting unchanged.
bool isRoutineDefinition(const QString &sql)
{
    static const QRegularExpression re(QStringLiteral("^CREATE\\s+(OR\\s+REPLACE\\s+)?(FUNCTION|PROCEDURE)\\b"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re.match(sql).hasMatch();
}

// True when only white space stands between the start of the line and position i, so an indented
// backslash still counts as opening its line.
bool atLineStart(const QString &s, int i)
{
    for (int j = i - 1; j >= 0; --j) {
        if (s.at(j) == QLatin1Char('\n'))
            return true;
        if (!s.at(j).isSpace())
            return false;
    }
    return true;
}

} // namespace

QList<PgScriptStatement> splitScript(const QString &s)
{
    QList<PgScriptStatement> out;
    const int n = s.size();
    int i = 0;
    int line = 1;     // line of position lineAt
    int lineAt = 0;
    // Counts on from the last position asked for, so the script is scanned once for line numbers;
    // positions must be asked in ascending order, as the starts of successive statements are.
    auto lineOf = [&](int pos) {
        for (; lineAt < pos; ++lineAt)
            if (s.at(lineAt) == QLatin1Char('\n'))
                ++line;
        return line;
    };

    int start = -1; // first significant character of the current statement
    int parens = 0;
    int atomic = 0; // depth of BEGIN ATOMIC ... END bodies
    QString previousWord;

    QList<std::pair<int, int>> skipped; // meta-command lines inside the current statement

    auto finish = [&](int end) {
        if (start < 0)
            return;
        PgScriptStatement st;
        // Joins the pieces around the skipped lines: "SELECT 1", a line "\x" and "+ 2" give a
        // statement of the two outer lines only.
        int from = start;
        for (const auto &[a, b] : std::as_const(skipped)) {
            st.sql += QStringView(s).mid(from, a - from);
            from = b;
        }
        st.sql += QStringView(s).mid(from, end - from);
        st.sql = st.sql.trimmed();
        skipped.clear();
        st.line = lineOf(start);
        st.copyFromStdin = isCopyFromStdin(st.sql);
        out.append(st);
        start = -1;
        parens = 0;
        atomic = 0;
        previousWord.clear();
    };

    while (i < n) {
        const QChar c = s.at(i);
        // A psql meta-command line (\connect, \restrict...): skipped. Outside quotes a backslash
        // opening a line is never SQL.
        if (c == QLatin1Char('\\') && atLineStart(s, i)) {
            const int eol = s.indexOf(QLatin1Char('\n'), i);
            const int next = eol < 0 ? n : eol + 1;
            if (start >= 0)
                skipped.append({i, next});
            i = next;
            continue;
        }
        const int skip = lex::skipInert(s, i);
        if (skip > i) {
            // A comment before a statement does not start it, so st.line and the COPY test see the
            // first real token. A quoted token does start one.
            const bool comment = c == QLatin1Char('-') || c == QLatin1Char('/');
            if (!comment && start < 0)
                start = i;
            i = skip;
            continue;
        }
        if (c.isSpace()) {
            ++i;
            continue;
        }
        if (start < 0)
            start = i;
        if (lex::isIdentStart(c)) {
            int j = i + 1;
            while (j < n && lex::isIdentChar(s.at(j)))
                ++j;
            const QString word = s.mid(i, j - i).toLower();
            // The depth counts CASE too, because it also closes with END: BEGIN ATOMIC gives 1,
            // CASE 2, its END 1, and the body's END 0, after which a ';' ends the statement.
            if (word == QLatin1String("atomic") && previousWord == QLatin1String("begin")
                && isRoutineDefinition(s.mid(start, i - start)))
                ++atomic;
            else if (atomic > 0 && word == QLatin1String("case"))
                ++atomic;
            else if (atomic > 0 && word == QLatin1String("end"))
                --atomic;
            previousWord = word;
            i = j;
            continue;
        }
        previousWord.clear();
        if (c == QLatin1Char('('))
            ++parens;
        else if (c == QLatin1Char(')'))
            --parens;
        else if (c == QLatin1Char(';') && parens <= 0 && atomic <= 0) {
            // A lone ';' has start equal to i and adds an empty statement, removed at the end.
            // Until then it keeps out.last() from being an earlier COPY, whose data would be read
            // again.
            finish(i);
            ++i;
            if (!out.isEmpty() && out.last().copyFromStdin) {
                // The data starts on the next line and ends with a line "\.".
                const int eol = s.indexOf(QLatin1Char('\n'), i);
                i = eol < 0 ? n : eol + 1;
                QByteArray data;
                while (i < n) {
                    int end = s.indexOf(QLatin1Char('\n'), i);
                    const int next = end < 0 ? n : end + 1;
                    if (end < 0)
                        end = n;
                    QStringView row = QStringView(s).mid(i, end - i);
                    // In a file with CRLF line ends the "\r" would hide the "\." end mark and end
                    // up in the last column of the data.
                    if (row.endsWith(QLatin1Char('\r')))
                        row.chop(1);
                    i = next;
                    if (row == QLatin1String("\\."))
                        break;
                    data += row.toUtf8();
                    data += '\n';
                }
                out.last().copyData = data;
            }
            continue;
        }
        ++i;
    }
    finish(n);
    // A trailing statement made only of a lone ';' or comments leaves nothing; drop empty ones.
    out.removeIf([](const PgScriptStatement &st) { return st.sql.isEmpty(); });
    return out;
}

PgScriptReport runScript(PgConnection &connection, const QString &text, const PgScriptOptions &options)
{
    const QList<PgScriptStatement> statements = splitScript(text);
    PgScriptReport report;
    report.total = int(statements.size());
    for (int i = 0; i < statements.size(); ++i) {
        const PgScriptStatement &st = statements.at(i);
        if (options.progress && !options.progress(i, report.total, st)) {
            report.stopped = true;
            break;
        }
        try {
            if (st.copyFromStdin) {
                PgCopyIn copy(connection, st.sql);
                copy.writeRaw(st.copyData);
                copy.finish();
            } else {
                connection.execRaw(st.sql);
            }
            ++report.executed;
        } catch (const PgError &e) {
            // With the connection gone no later statement can run, so the error leaves the
            // function and the report is lost. Other errors are recorded, and the loop goes on
            // unless stopOnError is set.
            if (e.kind() == PgError::Kind::Connection && !connection.isOpen())
                throw;
            PgError err = e;
            err.setSql(st.sql);
            report.failures.append(PgScriptFailure{i, st.line, st.sql, err});
            if (options.stopOnError) {
                report.stopped = true;
                break;
            }
        }
    }
    return report;
}

} // namespace pg
