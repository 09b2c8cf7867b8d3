#pragma once
// SQL scripts (schema files, plain dumps) split on the client and run statement by statement, so that
// outside a transaction the statements before a failing one stay done. The splitter knows quoted
// strings, E-strings, quoted identifiers, dollar quotes, comments (nested), parentheses, BEGIN ATOMIC
// bodies, "COPY ... FROM stdin;" data blocks ended by "\." and psql meta-command lines (skipped).

#include "platform/pg/PgError.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

namespace pg {

class PgConnection;

struct PgScriptStatement
{
    QString sql;        // without the final ';'
    int line = 0;       // 1-based line where the statement starts
    bool copyFromStdin = false;
    QByteArray copyData; // for COPY ... FROM stdin: the data lines (UTF-8), each ended by "\n"
};

QList<PgScriptStatement> splitScript(const QString &text);

struct PgScriptFailure
{
    int index = 0; // 0-based statement number
    int line = 0;
    QString sql;
    PgError error;
};

struct PgScriptOptions
{
    bool stopOnError = true;
    // Called before each statement (done = statements run so far); return false to stop.
    std::function<bool(int done, int total, const PgScriptStatement &next)> progress;
};

struct PgScriptReport
{
    int total = 0;
    int executed = 0;     // statements that succeeded
    bool stopped = false; // by the progress callback or stopOnError
    QList<PgScriptFailure> failures;
    bool ok() const { return failures.isEmpty() && !stopped; }
};

// Never throws for a failing statement (see the report); throws PgError only when the connection
// cannot be used at all.
PgScriptReport runScript(PgConnection &connection, const QString &text,
                         const PgScriptOptions &options = PgScriptOptions());

} // namespace pg
