#pragma once
// TFImports ("Liste des imports"): every import, newest first, with its totals and matching status,
// and the work that follows an import (un-import, lock, counter-value, dates, export, matching).

#include "imports/ImportList.h"

#include <QList>
#include <QWidget>

class QAction;
namespace grid {
class TGrid;
}
namespace pg {
class PgConnection;
}

class TFImports : public QWidget
{
    Q_OBJECT
public:
    // matchingRequested asks the application to open the matching window of an import.
    explicit TFImports(pg::PgConnection &connection, QWidget *parent = nullptr);

    grid::TGrid *GImports = nullptr;
    QAction *aRefresh, *BUnimport, *bToggleLock, *aChangeCounterValue, *bDoMatch, *bExportList, *aChangeSaleDate,
        *aChangeDateOrigin;

    void aRefreshExecute();
    // The focused import (0 when none) and the selected ones (the focused one when none is ticked).
    int focusedImport() const;
    QList<int> selectedImports() const;
    void updateUnimport();

Q_SIGNALS:
    void matchingRequested(int idimport);

protected:
    void showEvent(QShowEvent *e) override; // its size and position come back where the user left them

private:
    bool m_placed = false;
    void BUnimportClick();
    void bToggleLockClick();
    void aChangeCounterValueExecute();
    void changeDate(bool saleDate);
    void bExportListClick();
    QVariant valueAt(qint64 dataRow, const QString &column) const;
    // Runs an action; its error is shown, the list read again.
    template <class F> void act(F &&f);

    pg::PgConnection &m_conn;
    TImportList m_list;
};
