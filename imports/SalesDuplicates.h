#pragma once
// Duplicate release sales without the window: the candidate search and the merge of selected lines.

#include "platform/error/Error.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QVariant>

namespace pg {
class PgConnection;
class PgResult;
} // namespace pg

class ESalesDuplicatesError : public tarsel::Error
{
public:
    using Error::Error;
};

struct TDuplicateCriteria
{
    QVariant idimport;       // invalid: any import
    QVariant iddistributeur; // invalid: any dealer
    QDate dateMin, dateMax;  // used only when both are valid
};

// A selected line of the grid: its key and its digest.
struct TDuplicateLine
{
    int idvente = 0;
    QString digest;
};

class TSalesDuplicates
{
public:
    explicit TSalesDuplicates(pg::PgConnection &connection) : m_conn(connection) {}

    // The sales imports of the import box, newest first.
    pg::PgResult Imports();
    // Every column of ventes and the digest, ordered by digest.
    pg::PgResult Search(const TDuplicateCriteria &criteria);
    // The first line is kept and gets the sums of montant and originalamount of all; the others are
    // deleted; one transaction. False, nothing done, with fewer than two lines. Lines of another group
    // are refused ("Vous ne pouvez fusionner..."); a database failure is thrown as "Erreur: %s".
    bool Merge(const QList<TDuplicateLine> &selected);

private:
    pg::PgConnection &m_conn;
};
