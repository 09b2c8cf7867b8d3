#pragma once
// CatalogueOps: the changes the list windows make to the catalogue, each in one transaction: deletes of
// titles, releases, artists, projects, contracts, beneficiaries and directory entries; the title copy;
// the title and release merges.
//
// The schema has no foreign keys, so these functions decide what goes with an entity. Pure links go
// with it (title and release links, box-set rows on both sides, castings, tags, campaign and category
// links, a contract's beneficiary links, channels, tiers, equivalences and category discounts). History
// never goes: when sales, balances, financial movements, provisions or project totals reference an
// entity, the delete is refused with ECatalogueRefused naming what blocks, and nothing is deleted.

#include "platform/error/Error.h"

#include <QList>
#include <QString>
#include <QVariant>

namespace pg {
class PgConnection;
}

namespace catalogue {

// A delete that history rows forbid; the message names the tables and their row counts.
class ECatalogueRefused : public tarsel::Error
{
public:
    using tarsel::Error::Error;
};

enum class TCatalogueEntity { Titres, Supports, Artists, Projets, Contrats, Beneficiaires };

// Deletes the entities and their links in one transaction (refused as above). Deleting titles
// recomputes the castings inside the same transaction.
void DeleteEntities(pg::PgConnection &conn, TCatalogueEntity entity, const QList<int> &ids);

// Deletes a directory entry with its links to this product's beneficiaries and, when the sibling
// product's table is there, to its actors; one transaction (the links' trigger resets
// beneficiaires.idannuaire_main).
void DeleteDirectoryEntry(pg::PgConnection &conn, qint64 idannuaire);

// Copies a title as "<name> (copie)" with its contract links and ratios (no codes, no release links);
// returns the new idtitre.
int DuplicateTitle(pg::PgConnection &conn, int idtitre);

// Merges the titles (or releases) of ids into idkeep, which must be one of them: codes, links, sales
// and tags move to it, links that would be doubled are dropped, its empty fields are completed from
// the others in the order of ids, the others are deleted, castings are recomputed and duplicate codes
// removed. All or nothing.
void MergeTitles(pg::PgConnection &conn, const QList<int> &ids, int idkeep);
void MergeReleases(pg::PgConnection &conn, const QList<int> &ids, int idkeep);

// Keys as one parameter, bound as an array literal (written "= ANY(:ids::int[])" in the SQL).
QVariant KeysParam(const QList<int> &ids);

// "1,2,3" (the list frame's selection) as keys; empty parts are skipped, anything else is an
// EConvertError.
QList<int> ParseKeyList(const QString &keys);

} // namespace catalogue
