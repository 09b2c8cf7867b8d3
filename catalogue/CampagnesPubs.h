#pragma once
// TFCampagnesPubs: the advertising campaigns ("Campagnes publicitaires"), a child window listing the
// campaigns above the releases and titles of the focused one. Releases and titles are attached by
// dropping rows of other windows' grids; a double click opens their record window. Freed when it
// closes.

#include "catalogue/CampagnesPubsLogic.h"

#include <QWidget>

#include <memory>

namespace grid {
class DatasetGrid;
class GridDropTarget;
}

class TFCampagnesPubs : public QWidget
{
    Q_OBJECT
public:
    TFCampagnesPubs(); // on the data module's connection, as the main window opens it
    explicit TFCampagnesPubs(pg::PgConnection &connection, QWidget *parent = nullptr);
    ~TFCampagnesPubs() override;

    TCampagnesPubsLogic &logic() { return *m_logic; }

    grid::DatasetGrid *vCampagnes = nullptr, *vSupports = nullptr, *vTitres = nullptr;
    grid::GridDropTarget *releasesDrop = nullptr, *titlesDrop = nullptr;
    int duplicateButton = -1;

protected:
    void showEvent(QShowEvent *event) override;

private:
    std::unique_ptr<TCampagnesPubsLogic> m_logic;
    bool m_placed = false;
};
