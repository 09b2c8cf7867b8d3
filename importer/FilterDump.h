#pragma once
// Canonical text dump of a loaded filter: one line per element, in a stable order (reader settings,
// lookups with their entries, sub-zones, options, transformers, zones with their fields, helpers and
// conditions, file scripts, tables). Used by tarsel-filtercheck and its golden tests, and for diagnostics.

#include <QString>
#include <QStringList>

class TImporter;

QStringList DumpFilterModel(const TImporter &engine);

// A value as "null", "string:\"x\"", "integer:3", "float:1.5", "currency:2.5", "boolean:true",
// "date:2024-01-31".
QString DumpValue(const class QVariant &v);
// Text between double quotes with \\ \" \n \r \t and \xNN / \uNNNN for other control characters.
QString DumpQuote(const QString &s);
