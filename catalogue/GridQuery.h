#pragma once
// Fills a grid with the rows of a query on the calling thread (the small lists of dialogs).

#include "platform/pg/PgConnection.h"

#include <QList>
#include <QPair>
#include <QStringList>

#include <functional>

namespace grid {
class TGrid;
}

// afterColumns runs once the grid has the result's columns, before the rows (captions, hidden
// columns, filter operators); the first row is focused at the end.
void LoadGridNow(grid::TGrid *g, pg::PgConnection &conn, const QString &sql, const pg::PgParams &params,
                 const std::function<void()> &afterColumns);

// Column captions by column name (UTF-8 texts); hidden: the columns to hide (the keys).
void SetGridCaptions(grid::TGrid *g, const QList<QPair<const char *, const char *>> &captions,
                     const QStringList &hidden = {});
