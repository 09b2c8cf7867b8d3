#pragma once
// TfrmConfigTags: the configuration's "Tags" page, the tags beside the members of the focused tag.
// Titles and releases are linked by dropping rows of any grid showing their ids onto the members;
// the tag grid's own button opens the declaration export on the focused tag, enabled while that
// window is registered.

#include "catalogue/ConfigTagsLogic.h"

#include <QWidget>

#include <memory>

namespace grid {
class DatasetGrid;
class GridDropTarget;
}

class TfrmConfigTags : public QWidget
{
    Q_OBJECT
public:
    explicit TfrmConfigTags(pg::PgConnection &connection, QWidget *parent = nullptr);
    ~TfrmConfigTags() override;

    TConfigTagsLogic &logic() { return *m_logic; }
    void OpenFrame();
    // The own button of the tag grid: the declaration export on the focused tag.
    void exportDeclaration();

    grid::DatasetGrid *vTags = nullptr, *vTagLinks = nullptr;
    grid::GridDropTarget *linksDrop = nullptr;
    int exportButton = -1;

private:
    void updateExportButton();
    std::unique_ptr<TConfigTagsLogic> m_logic;
    bool m_fitted = false;
};
