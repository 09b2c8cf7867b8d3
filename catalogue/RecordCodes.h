#pragma once
// The code a record window keeps in step with a field of its record: a title's 'ISRC' code with its
// isrc, a release's 'UPC' code with its codeean.

#include <QString>
#include <QVariant>

namespace pg {
class PgConnection;
}

// The value a new record's field is compared with: no code equals it, so the field of a new record
// always counts as changed.
extern const QString kEmptyCodeMarker;

// After a post in which the field went from former to current: the record's code of that type equal
// to former goes, and a code with current comes when current is not empty. idColumn is the program's
// own column name ("idtitre", "idsupport").
void ReplaceRecordCode(pg::PgConnection &connection, const QString &idColumn, const QVariant &id,
                       const QString &codetype, const QString &former, const QString &current);
