/*
 * Saves a table view's column order, widths and visibility as JSON text in the registry, and
 * applies such text to a view again. Columns are matched by name rather than by index, so a layout
 * still fits after columns are added or removed. Restoring sets visibility and width column by
 * column, then applies the order in one pass at the end.
 */
#include "platform/grid/GridLayout.h"

#include "platform/registry/Registry.h"

#include <QHeaderView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTableView>

#include <algorithm>

namespace grid {

QJsonArray columnLayoutToJson(const QList<ColumnLayoutEntry> &entries)
{
    QJsonArray cols;
    for (const ColumnLayoutEntry &e : entries) {
        QJsonObject o{{QStringLiteral("name"), e.name}, {QStringLiteral("visible"), e.visible},
                      {QStringLiteral("position"), e.position}};
        // A negative width means none is known; it is left out, and reading gives -1 again.
        if (e.width >= 0)
            o.insert(QStringLiteral("width"), e.width);
        cols.append(o);
    }
    return cols;
}

QList<ColumnLayoutEntry> columnLayoutFromJson(const QJsonArray &columns)
{
    QList<ColumnLayoutEntry> out;
    for (const QJsonValue &v : columns) {
        const QJsonObject o = v.toObject();
        ColumnLayoutEntry e;
        e.name = o.value(QStringLiteral("name")).toString();
        if (e.name.isEmpty())
            continue;
        // A missing entry counts as visible, so incomplete text does not hide a column.
        e.visible = o.value(QStringLiteral("visible")).toBool(true);
        e.width = o.value(QStringLiteral("width")).toInt(-1);
        e.position = o.value(QStringLiteral("position")).toInt();
        out << e;
    }
    return out;
}

QString readLayoutValue(const QString &registryKey)
{
    return registry::TRegistry(registryKey).readString(QStringLiteral("Layout"));
}

bool writeLayoutValue(const QString &registryKey, const QString &text)
{
    return registry::TRegistry(registryKey).writeString(QStringLiteral("Layout"), text);
}

namespace {

QString sectionName(const QTableView *view, int section)
{
    // The name is the header text on display, so a changed caption no longer finds its stored
    // entry.
    return view->model() ? view->model()->headerData(section, Qt::Horizontal, Qt::DisplayRole).toString() : QString();
}

} // namespace

QString saveViewLayoutText(const QTableView *view)
{
    const QHeaderView *h = view->horizontalHeader();
    QList<ColumnLayoutEntry> entries;
    for (int s = 0; s < h->count(); ++s)
        entries << ColumnLayoutEntry{sectionName(view, s), !h->isSectionHidden(s), h->sectionSize(s), h->visualIndex(s)};
    const QJsonObject root{{QStringLiteral("columns"), columnLayoutToJson(entries)}};
    return QString::fromUtf8(QJsonDocument(root).toJson(QJsonDocument::Compact));
}

void restoreViewLayoutText(QTableView *view, const QString &text)
{
    const QJsonObject root = QJsonDocument::fromJson(text.toUtf8()).object();
    // Empty or unreadable text leaves the view as it is.
    if (root.isEmpty())
        return;
    QHeaderView *h = view->horizontalHeader();
    QList<QPair<int, int>> positions; // (stored position, section)
    for (const ColumnLayoutEntry &e : columnLayoutFromJson(root.value(QStringLiteral("columns")).toArray())) {
        int section = -1;
        // The first section with the name wins when several share it.
        for (int s = 0; s < h->count() && section < 0; ++s)
            if (sectionName(view, s) == e.name)
                section = s;
        if (section < 0)
            continue;
        h->setSectionHidden(section, !e.visible);
        // Qt reports size 0 for a hidden section, so a column saved while hidden carries no width
        // to restore.
        if (e.width > 0)
            h->resizeSection(section, e.width);
        positions.append({e.position, section});
    }
    applyColumnOrder(h, positions, 0);
}

void applyColumnOrder(QHeaderView *header, QList<QPair<int, int>> positions, int firstVisual)
{
    // Sorted by stored position, with equal positions by section number. Only the order counts, so
    // gaps left by missing columns do no harm.
    std::sort(positions.begin(), positions.end());
    int target = firstVisual;
    for (const auto &[pos, section] : positions) {
        // Asked anew each time, because earlier moves shift the sections. With A, B and stored
        // order B, A, B moves from 1 to 0, and A is then already at 1. Sections not listed end up
        // to the right.
        const int from = header->visualIndex(section);
        if (from != target)
            header->moveSection(from, target);
        ++target;
    }
}

bool saveViewLayout(const QTableView *view, const QString &registryKey)
{
    return writeLayoutValue(registryKey, saveViewLayoutText(view));
}

void restoreViewLayout(QTableView *view, const QString &registryKey)
{
    restoreViewLayoutText(view, readLayoutValue(registryKey));
}

void fitColumnsToContents(QTableView *view)
{
    view->resizeColumnsToContents();
    // Adds a margin and keeps widths within 40 to 320: 20 becomes 40, 100 becomes 108, 400 becomes
    // 320. The view must have a model.
    for (int c = 0; c < view->model()->columnCount(); ++c)
        view->setColumnWidth(c, std::clamp(view->columnWidth(c) + 8, 40, 320));
}

} // namespace grid
