#pragma once
// Small pieces the record windows of the catalogue build their grids with.

#include "platform/dataset/EditableDataset.h"
#include "platform/grid/DatasetGrid.h"

#include <QString>

#include <functional>
#include <initializer_list>

namespace recordparts {

// A grid over a detail dataset, named (its view too) for tests and stored layouts, its columns as
// wide as their contents at creation.
grid::DatasetGrid *makeGrid(dataset::EditableDataset &ds, const QList<grid::EditColumn> &columns, const QString &name,
                            QWidget *parent);
// Columns as wide as their captions and values once rows and lookups are read, within bounds.
void fitColumns(grid::DatasetGrid *g);
void hideButtons(grid::DatasetGrid *g, std::initializer_list<int> buttons);
grid::EditColumn readOnly(grid::EditColumn c);
// Runs a window's action; a failure ends in the error box.
void run(const std::function<void()> &action);

} // namespace recordparts
