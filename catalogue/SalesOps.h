#pragma once
// SalesOps: what the sales list does to table ventes without widgets: the conditions its search page
// adds to the list query, the delete of selected sales, the row copy, and the mass change of sales.

#include "platform/error/Error.h"

#include <QDate>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

class TfrmSmartList;
namespace pg {
class PgConnection;
}

namespace catalogue {

// The search page's inputs; 0 (or an empty text or date) is "no condition".
struct TSalesSearch
{
    enum class TitlesOrReleases { Both, ReleasesOnly, TitlesOnly };
    enum class Flag { All, Yes, No };
    QDate dateMin, dateMax;
    int idimport = 0;
    int idprojet = 0;
    int idtypedistributeur = 0;
    int iddistributeur = 0;
    int idpays = 0; // below 10000 a country, from 10000 a country group
    QString interprete, titre, support;
    int idtag = 0;
    TitlesOrReleases tors = TitlesOrReleases::Both;
    Flag stream = Flag::All;
    Flag sync = Flag::All;
    // "Reset search": dates, dealer, dealer type, project, import, country and artist cleared; the title,
    // release and tag texts and the three choices stay.
    void reset();
};

struct TSalesConditions
{
    QStringList where;
    struct Join
    {
        QString sql;
        bool addToWith;
    };
    QList<Join> joins;
    QList<QPair<QString, QVariant>> params;
    // The sales catalogue's title, release and project joins the conditions need.
    bool needTitres = false, needSupports = false, needProjets = false;
};

// A country group key starts at this value.
constexpr int FirstCountryGroupId = 10000;

TSalesConditions BuildSalesConditions(const TSalesSearch &s);
// Adds the conditions to the list frame while it builds its query (the sales list's filter callback).
void ApplySalesConditions(TfrmSmartList *frame, const TSalesConditions &c);

// Deletes the sales of ids in one statement; nothing else is touched.
void DeleteSales(pg::PgConnection &conn, const QList<int> &ids);
// Copies a sale with a new key and an empty date_saisie; returns the new idvente.
int DuplicateSale(pg::PgConnection &conn, int idvente);

// A mass change refused before anything is sent (a release and a title given together...).
class EMassChangeRefused : public tarsel::Error
{
public:
    using tarsel::Error::Error;
};

// The values of the mass change; an invalid QVariant leaves the column as it is.
struct TMassSaleChange
{
    QVariant datevente; // QDate
    QVariant idsupport, idtitre, idpays, iddistributeur, qte;
    QVariant isstream, issynchro, ispub; // bool
    QVariant source;
    QVariant ppd; // double
    QVariant idtypedistributeur;
    QVariant codeclient;
    QVariant tors; // "T" or "S"
    bool isEmpty() const;
};

struct TMassSaleStatement
{
    QString sql; // empty when there is nothing to change
    QList<QPair<QString, QVariant>> params;
};
// The statement over the keys (bound as one int[] parameter). A release clears the title, sets tors
// 'S' and clears idcode (a title likewise, with 'T'); both at once, or a tors that contradicts the
// one given, is refused.
TMassSaleStatement BuildMassSaleUpdate(const TMassSaleChange &change, const QList<int> &ids);
// Runs it; an empty selection or change does nothing. Returns the number of sales changed.
qint64 ApplyMassSaleChange(pg::PgConnection &conn, const QList<int> &ids, const TMassSaleChange &change);

} // namespace catalogue
