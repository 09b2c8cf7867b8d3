#pragma once
// Column layouts kept per user in the registry, value "Layout" under a window's key: which columns
// show, their widths and their order, by column name. The list grid (TGrid::saveLayout) keeps its
// columns in this form beside the rest of its layout; a plain table view whose model names its
// columns in the horizontal header keeps only its columns.

#include <QJsonArray>
#include <QList>
#include <QPair>
#include <QString>

class QHeaderView;
class QTableView;

namespace grid {

struct ColumnLayoutEntry
{
    QString name;
    bool visible = true;
    int width = -1;    // -1: not stored
    int position = 0;  // visual order among the entries
};

QJsonArray columnLayoutToJson(const QList<ColumnLayoutEntry> &entries);
QList<ColumnLayoutEntry> columnLayoutFromJson(const QJsonArray &columns);

// Moves the sections of (stored position, logical section) pairs into their stored order from visual
// index firstVisual on; the sections not listed follow them.
void applyColumnOrder(QHeaderView *header, QList<QPair<int, int>> positions, int firstVisual);

// The "Layout" value of a registry key ("" when none); false when the store was not written.
QString readLayoutValue(const QString &registryKey);
bool writeLayoutValue(const QString &registryKey, const QString &text);

// A plain view's columns, named by the model's horizontal header data (Qt::DisplayRole). Columns the
// layout does not name keep their place after the named ones; names the model lacks are ignored.
QString saveViewLayoutText(const QTableView *view);
void restoreViewLayoutText(QTableView *view, const QString &text);
bool saveViewLayout(const QTableView *view, const QString &registryKey);
void restoreViewLayout(QTableView *view, const QString &registryKey);

// Widths that show the captions and the values of the rows in view, with a margin, none narrower
// than 40 nor wider than 320 pixels (a long text does not push the other columns out of sight).
void fitColumnsToContents(QTableView *view);

} // namespace grid
