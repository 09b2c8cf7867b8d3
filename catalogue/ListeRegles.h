#pragma once
// TFRegles: the special rules ("Règles spéciales"), a child window editing table rules, each rule
// attached to a dealer or a dealer type. Freed when it closes.

#include "platform/dataset/EditableDataset.h"

#include <QWidget>

#include <memory>

namespace grid {
class DatasetGrid;
class LookupList;
}

// The targets of a rule as the grid offers them: "Global" stores "G", "Contrat" stores "C".
std::shared_ptr<grid::LookupList> RuleTargetTypes();

class TFRegles : public QWidget
{
    Q_OBJECT
public:
    TFRegles(); // on the data module's connection
    explicit TFRegles(pg::PgConnection &connection, QWidget *parent = nullptr);
    ~TFRegles() override;

    dataset::EditableDataset qRules;
    grid::DatasetGrid *vRules = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private:
    bool m_placed = false;
};
