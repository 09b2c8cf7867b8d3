/*
 * Streams a query's result into a grid chunk by chunk, installing the columns when the first chunk
 * arrives, and sets captions and hides columns by column name. Names are resolved against the
 * grid's current columns, so SetGridCaptions belongs inside afterColumns or after LoadGridNow has
 * returned.
 */
#include "catalogue/GridQuery.h"

#include "platform/grid/Grid.h"
#include "platform/grid/GridPgLoader.h"

void LoadGridNow(grid::TGrid *g, pg::PgConnection &conn, const QString &sql, const pg::PgParams &params,
                 const std::function<void()> &afterColumns)
{
    bool first = true;
    grid::GridPgLoader::loadNow(conn, sql, params, 5000,
                                [&](const std::vector<grid::ColumnDef> &defs, const grid::GridChunk &chunk) {
                                    // Definitions come with each chunk, but columns and
                                    // afterColumns are handled once, before the first rows go in.
                                    if (first) {
                                        g->setColumns(defs);
                                        if (afterColumns)
                                            afterColumns();
                                        first = false;
                                    }
                                    g->model()->appendChunk(*chunk);
                                });
    g->focusFirstRow();
}

void SetGridCaptions(grid::TGrid *g, const QList<QPair<const char *, const char *>> &captions, const QStringList &hidden)
{
    for (const auto &c : captions)
        g->model()->setColumnCaption(g->columnOf(QLatin1String(c.first)), QString::fromUtf8(c.second));
    for (const QString &h : hidden)
        g->setColumnVisible(g->columnOf(h), false);
}
