#pragma once
// DMQ: TDMQ (global DMQ), a second work query on DM's connection for callers that keep a result open
// while DM's qAlter is reused. Its helpers swallow database errors after a message.

#include "foundation/DataModule.h"

class TDMQ
{
public:
    TPgQuery q;

    // A PostgreSQL or driver error is shown and swallowed (false); any other error is shown and raised.
    bool ExecRequeteP(const QString &sql, const QStringList &names, const QVariantList &values);
    // Opens q; false after the message when the statement failed.
    bool OpenRequeteP(const QString &sql, const QStringList &names, const QVariantList &values);
    // First field of the first row (null when none); empty after the message on failure (*ok false).
    QVariant GetValueP(const QString &sql, const QStringList &names, const QVariantList &values,
                       bool *ok = nullptr);
};

extern TDMQ *DMQ;

// Creates DMQ and points its query at the connection.
void InitQuickQueries(pg::PgConnection *connection);
