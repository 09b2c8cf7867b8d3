#pragma once
// The import list without its window: the list query, the row styles, and the actions on the imports
// (un-import, lock and unlock, counter-value, sales and origin dates). Each action that changes rows
// runs in one transaction: a failure rolls it back and is thrown, never kept silent.

#include "platform/error/Error.h"

#include <QDate>
#include <QList>
#include <QString>

namespace pg {
class PgConnection;
class PgResult;
} // namespace pg

class EImportListError : public tarsel::Error
{
public:
    using Error::Error;
};

enum class TImportRowStyle { Default, Error, Greyed };

class TImportList
{
public:
    explicit TImportList(pg::PgConnection &connection) : m_conn(connection) {}

    // calculateimports brings the saved columns up to date (its own statement), then the list is read,
    // newest first, with the columns of the grid.
    pg::PgResult Refresh();

    // Not "0/0/0": the error look, even when locked; else a locked import is greyed.
    static TImportRowStyle RowStyle(const QString &status, bool locked);
    // "Désimporter" is enabled with rows, a focused row, fewer than two selected and an unlocked focus.
    static bool CanUnimport(bool hasRows, bool hasFocus, int selectedCount, bool focusedLocked);

    // Deletes the sales of a sales import and its row, in one transaction that locks the row first: a
    // lock taken meanwhile refuses it (EImportListError) and deletes nothing. False, with nothing done,
    // for an import of another type (or gone).
    bool Unimport(int idimport);
    // Each selected import by its own state: locked ones unlocked, the others locked today.
    void ToggleLock(const QList<int> &idimports);
    // The counter-value spread over the one selected import with the rates:
    // k = cv / sum(originalamount x rate), montant = originalamount x rate x k, ppd likewise.
    void ChangeCounterValue(const QList<int> &selected, double counterValue);
    void ChangeSaleDate(const QList<int> &idimports, const QDate &date);
    void ChangeOriginDate(const QList<int> &idimports, const QDate &date);

private:
    pg::PgConnection &m_conn;
};
