#pragma once
// TFSalesDuplicates ("Recherche de doublons de ventes"): release sales that look reported twice,
// grouped by their digest, and the merge of the selected lines into the first one.

#include "imports/SalesDuplicates.h"

#include <QWidget>

class QComboBox;
class QPushButton;
namespace ui { class TNullableDateEdit; }
namespace grid {
class TGrid;
}

class TFSalesDuplicates : public QWidget
{
    Q_OBJECT
public:
    explicit TFSalesDuplicates(pg::PgConnection &connection, QWidget *parent = nullptr);

    QComboBox *EIdImport, *EIdDistributeur;
    ui::TNullableDateEdit *EDateMin, *EDateMax;
    QPushButton *BSearch, *BCustomize;
    grid::TGrid *vDuplicates;

    void BSearchClick();
    void miMergeLinesClick();
    // Where the grid's layout is kept per user.
    static QString layoutKey();

protected:
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    QString m_layout; // the grid's layout while no search has given it columns
    bool m_placed = false;
    pg::PgConnection &m_conn;
    TSalesDuplicates m_duplicates;
};
