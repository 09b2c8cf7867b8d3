/*
 * Turns catalogue deletes, the title copy and the merges into SQL, each public write under one
 * PgTransaction that is committed as its last database step. A delete first counts the history
 * rows that point at the entities, throws if there are some, then removes link rows and finally
 * the entity's own row. A merge first moves codes, links and sales to the kept row, then completes
 * that row from the others, deletes them and has castings and codes tidied. The helpers open no
 * transaction themselves, so they must be called between the opening and the commit of their
 * caller's. Lists of ids travel as one bound array through KeysParam.
 */
#include "catalogue/CatalogueOps.h"

#include "foundation/Codes.h"
#include "platform/pg/PgConnection.h"
#include "platform/text/Currency.h"

#include <QVariantList>


namespace catalogue {

namespace {

// Table and column names below are constants of this file, never data.
struct TRef
{
    const char *table;
    const char *column;
};

// Labels for the refusal message, shared by the lists below. They hold accented UTF-8 bytes, so
// they go through QString::fromUtf8, unlike the table names, which are plain Latin-1.
const char *const kVentes = "ventes";
const char *const kSoldes = "soldes des bénéficiaires (benefcontrats)";
const char *const kMvtsfin = "mouvements financiers (mvtsfin)";
const char *const kProvisions = "provisions";
const char *const kVentesProjets = "totaux de projets (ventesprojets)";

// One history table that forbids a delete: where to count the rows and how to name them to the
// user.
struct TBlocker
{
    TRef ref;
    const char *label; // UTF-8
};

// Appends one "label (count)" entry to found per table that has matching rows, so three sales of
// the given titles add "ventes (3)". It appends instead of throwing, which lets a caller check
// several lists of ids and report them in a single refusal.
void addBlockers(pg::PgConnection &conn, const QList<TBlocker> &blockers, const QList<int> &ids, QStringList &found)
{
    if (ids.isEmpty())
        return;
    for (const TBlocker &b : blockers) {
        // Table and column cannot be bound as parameters, so they are put into the text from the
        // constants above, while the ids stay bound.
        const qint64 n = conn.selectValue(QStringLiteral("SELECT count(*) FROM %1 WHERE %2 = ANY(:ids::int[])")
                                              .arg(QLatin1String(b.ref.table), QLatin1String(b.ref.column)),
                                          {{QStringLiteral("ids"), KeysParam(ids)}})
                             .toLongLong();
        if (n > 0)
            found << QStringLiteral("%1 (%2)").arg(QString::fromUtf8(b.label)).arg(n);
    }
}

// Runs the deletes in the order of refs. The link lists below end with the entity's own table, so
// its row goes after the rows that point at it.
void deleteWhere(pg::PgConnection &conn, const QList<TRef> &refs, const QList<int> &ids)
{
    if (ids.isEmpty())
        return;
    for (const TRef &r : refs)
        conn.exec(QStringLiteral("DELETE FROM %1 WHERE %2 = ANY(:ids::int[])")
                      .arg(QLatin1String(r.table), QLatin1String(r.column)),
                  {{QStringLiteral("ids"), KeysParam(ids)}});
}

// Returns the first column of the result as keys. The sql must contain :ids, because that
// parameter is bound here.
QList<int> keysWhere(pg::PgConnection &conn, const QString &sql, const QList<int> &ids)
{
    const pg::PgResult r = conn.exec(sql, {{QStringLiteral("ids"), KeysParam(ids)}});
    QList<int> out;
    for (int i = 0; i < r.rowCount(); ++i)
        out << r.value(i, 0).toInt();
    return out;
}

const QList<TBlocker> &titleBlockers()
{
    static const QList<TBlocker> b{{{"ventes", "idtitre"}, kVentes}};
    return b;
}
const QList<TBlocker> &releaseBlockers()
{
    static const QList<TBlocker> b{{{"ventes", "idsupport"}, kVentes}};
    return b;
}
const QList<TBlocker> &projectBlockers()
{
    static const QList<TBlocker> b{{{"ventesprojets", "idprojet"}, kVentesProjets}};
    return b;
}
const QList<TBlocker> &contractBlockers()
{
    static const QList<TBlocker> b{{{"benefcontrats", "idcontrat"}, kSoldes},
                                   {{"mvtsfin", "idcontrat"}, kMvtsfin},
                                   {{"provisions", "idcontrat"}, kProvisions},
                                   {{"ventesprojets", "idcontrat"}, kVentesProjets}};
    return b;
}
const QList<TBlocker> &beneficiaryBlockers()
{
    static const QList<TBlocker> b{{{"benefcontrats", "idbeneficiaire"}, kSoldes},
                                   {{"mvtsfin", "idbeneficiaire"}, kMvtsfin}};
    return b;
}

const QList<TRef> titleLinks{{"titrecontrat", "idtitre"}, {"titresupport", "idtitre"}, {"codes", "idtitre"},
                             {"taglinks", "idtitre"},     {"pubstitles", "idtitre"},   {"titres", "idtitre"}};
// coffrets appears twice because a release can be the box or a member of one: deleting release 7
// removes the rows with idcoffret 7 and those with idsupport 7.
const QList<TRef> releaseLinks{{"codes", "idsupport"},        {"titresupport", "idsupport"},
                               {"coffrets", "idcoffret"},     {"coffrets", "idsupport"},
                               {"castings", "idsupport"},     {"taglinks", "idsupport"},
                               {"pubssupp", "idsupport"},     {"lienssupportscategories", "idsupport"},
                               {"supports", "idsupport"}};
const QList<TRef> contractLinks{{"titrecontrat", "idcontrat"},  {"castings", "idcontrat"},
                                {"liencontratbenef", "idcontrat"}, {"canauxvente", "idcontrat"},
                                {"paliers", "idcontrat"},       {"equivalences", "idcontrat"},
                                {"lienscontratscategories", "idcontrat"}, {"contrats", "idcontrat"}};
const QList<TRef> beneficiaryLinks{{"liencontratbenef", "idbeneficiaire"},
                                   {"public.liensbenefsannuaire", "idbeneficiaire"},
                                   {"beneficiaires", "idbeneficiaire"}};

// Must run before the first delete of a case. The exception leaves DeleteEntities ahead of its
// commit, and the message joins the entries, as in "provisions (2), totaux de projets
// (ventesprojets) (1)".
void refuseIfAny(const QStringList &found)
{
    if (!found.isEmpty())
        throw ECatalogueRefused(QStringLiteral("Suppression impossible : %1 y font référence. Rien n'a été supprimé.")
                                    .arg(found.join(QStringLiteral(", "))));
}

// Shared by the deletion of contracts and that of artists. The caller must have checked
// contractBlockers for the same ids, since nothing is counted here.
void deleteContracts(pg::PgConnection &conn, const QList<int> &ids)
{
    if (ids.isEmpty())
        return;
    // A sub-contract outlives its parent
    conn.exec(QStringLiteral("UPDATE contrats SET idcontratparent=NULL WHERE idcontratparent = ANY(:ids::int[])"),
              {{QStringLiteral("ids"), KeysParam(ids)}});
    deleteWhere(conn, contractLinks, ids);
}

// A link table of the merged entity: its key, the merged column and the column of the other side.
struct TLink
{
    const char *table;
    // Decides which of several doubled links survives: the one with the lowest key.
    const char *key;
    // The column rewritten to idkeep.
    const char *column;
    // Two links are doubles when they have the same value here.
    const char *partner;
};

// Moves the others' links to the kept row, dropping those the kept row already has and, among the
// others, all but the first link to each partner.
void moveLinks(pg::PgConnection &conn, const TLink &l, int idkeep, const QList<int> &others)
{
    const QString t = QLatin1String(l.table), k = QLatin1String(l.key), c = QLatin1String(l.column),
                  p = QLatin1String(l.partner);
    const pg::PgParams params{{QStringLiteral("idkeep"), idkeep}, {QStringLiteral("others"), KeysParam(others)}};
    // Example with 5 kept and 7, 8 merged, the links in key order being 5-A, 7-A, 7-B, 8-B. 7-A
    // goes because 5 already has A, and 8-B goes because 7-B has the lower key for B. The update
    // below then turns 7-B into 5-B, leaving 5-A and 5-B.
    conn.exec(QStringLiteral("DELETE FROM %1 WHERE %3 = ANY(:others::int[]) AND ("
                             "%4 IN (SELECT %4 FROM %1 WHERE %3=:idkeep AND %4 IS NOT NULL) "
                             "OR %2 NOT IN (SELECT min(%2) FROM %1 WHERE %3 = ANY(:others::int[]) GROUP BY %4))")
                  .arg(t, k, c, p),
              params);
    // Has to follow the delete: moved first, the doubles would all carry idkeep and could no
    // longer be told apart from the kept row's own links.
    conn.exec(QStringLiteral("UPDATE %1 SET %2=:idkeep WHERE %2 = ANY(:others::int[])").arg(t, c), params);
}

// Completes the kept row: text columns when empty there, other columns when null there, each from the
// first of the others (in the order of ids) that has a value.
void completeKept(pg::PgConnection &conn, const QString &table, const QString &key, const QStringList &textColumns,
                  const QStringList &valueColumns, const QList<int> &ids, int idkeep)
{
    QStringList sets;
    // Subselect for one column: %1 is the column, %2 the table, %3 the key and %4 the test for a
    // usable value. array_position ranks the candidates by their place in ids, so with ids 9, 4, 6
    // and 4 kept, row 9 is tried before row 6.
    const QString pick = QStringLiteral("(SELECT o.%1 FROM %2 o WHERE o.%3 = ANY(:ids::int[]) AND o.%3<>:idkeep "
                                        "AND %4 ORDER BY array_position(:ids::int[], o.%3) LIMIT 1)");
    // NULLIF makes an empty text count as missing. The closing k.%1 keeps the column as it was
    // when no other row has a value, so an empty text stays empty and does not become null.
    for (const QString &c : textColumns)
        sets << QStringLiteral("%1=COALESCE(NULLIF(k.%1,''), %2, k.%1)")
                    .arg(c, pick.arg(c, table, key, QStringLiteral("NULLIF(o.%1,'') IS NOT NULL").arg(c)));
    // Here null alone counts as missing: a 0 or a false in the kept row is a value and stays.
    for (const QString &c : valueColumns)
        sets << QStringLiteral("%1=COALESCE(k.%1, %2)").arg(c, pick.arg(c, table, key, QStringLiteral("o.%1 IS NOT NULL").arg(c)));
    // Reads the other rows in the same statement, so the merges call this before they delete those
    // rows.
    conn.exec(QStringLiteral("UPDATE %1 k SET %2 WHERE k.%3=:idkeep").arg(table, sets.join(QStringLiteral(", ")), key),
              {{QStringLiteral("ids"), KeysParam(ids)}, {QStringLiteral("idkeep"), idkeep}});
}

// Gives ids without idkeep and without repeats, in their first order: 4, 7, 4, 9 with 4 kept gives
// 7, 9. With idkeep as the sole id the result is empty, and the statements bound to it match no
// row.
QList<int> othersOf(const QList<int> &ids, int idkeep)
{
    // Without this check a wrong idkeep would have every listed row merged away into a row that
    // was not part of the selection. The merges call this before they open their transaction.
    if (!ids.contains(idkeep))
        throw tarsel::Error(QStringLiteral("The kept row %1 is not among the merged rows").arg(idkeep));
    QList<int> others;
    for (int id : ids)
        if (id != idkeep && !others.contains(id))
            others << id;
    return others;
}

} // namespace

// The list is wrapped in one QVariant so that it fills a single named parameter; the cast to int[]
// in the SQL gives the array its element type, which matters for an empty one.
QVariant KeysParam(const QList<int> &ids)
{
    QVariantList v;
    v.reserve(ids.size());
    for (int id : ids)
        v << id;
    return v;
}

// Keeps order and repeats: "4, 7,,9" gives 4, 7, 9. A part made of spaces is not empty for the
// split, so "4, ,7" throws.
QList<int> ParseKeyList(const QString &keys)
{
    QList<int> out;
    for (const QString &part : keys.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int v = part.trimmed().toInt(&ok);
        // toInt also fails on a number outside the range of int, so such a key is refused and not
        // truncated.
        if (!ok)
            throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(part));
        out << v;
    }
    return out;
}

// Each case keeps the same order: count what blocks, refuse, and only then write. A new entity
// needs its blockers checked before its first update or delete.
void DeleteEntities(pg::PgConnection &conn, TCatalogueEntity entity, const QList<int> &ids)
{
    if (ids.isEmpty())
        return;
    // Opened before the counting, so the checks and the deletes belong to the same transaction.
    pg::PgTransaction tx(conn);
    QStringList found;
    switch (entity) {
    case TCatalogueEntity::Titres:
        addBlockers(conn, titleBlockers(), ids, found);
        refuseIfAny(found);
        deleteWhere(conn, titleLinks, ids);
        // Placed after the title's links are gone and before the commit, so the castings are
        // worked out on what the delete leaves and share its fate if something fails.
        RecalculCastings(conn, 0);
        break;
    case TCatalogueEntity::Supports:
        addBlockers(conn, releaseBlockers(), ids, found);
        refuseIfAny(found);
        deleteWhere(conn, releaseLinks, ids);
        break;
    case TCatalogueEntity::Projets:
        addBlockers(conn, projectBlockers(), ids, found);
        refuseIfAny(found);
        // titles and releases stay, without their project
        for (const char *t : {"titres", "supports"})
            conn.exec(QStringLiteral("UPDATE %1 SET idprojet=NULL WHERE idprojet = ANY(:ids::int[])").arg(QLatin1String(t)),
                      {{QStringLiteral("ids"), KeysParam(ids)}});
        // Projects have no link list of their own: their titles and releases were detached just
        // above, so the project row is what remains.
        deleteWhere(conn, {{"projets", "idprojet"}}, ids);
        break;
    case TCatalogueEntity::Contrats:
        addBlockers(conn, contractBlockers(), ids, found);
        refuseIfAny(found);
        deleteContracts(conn, ids);
        break;
    case TCatalogueEntity::Beneficiaires:
        addBlockers(conn, beneficiaryBlockers(), ids, found);
        refuseIfAny(found);
        deleteWhere(conn, beneficiaryLinks, ids);
        break;
    // Works from two derived lists of ids. Both must be read before anything is deleted, because
    // they are found through idad in contrats and beneficiaires.
    case TCatalogueEntity::Artists: {
        // the artist's contracts and beneficiaries go with it
        const QList<int> contracts =
            keysWhere(conn, QStringLiteral("SELECT idcontrat FROM contrats WHERE idad = ANY(:ids::int[])"), ids);
        const QList<int> benefs =
            keysWhere(conn, QStringLiteral("SELECT idbeneficiaire FROM beneficiaires WHERE idad = ANY(:ids::int[])"), ids);
        // Both checks fill the same list, so one refusal covers contracts and beneficiaries. A
        // table such as mvtsfin can then be named twice, once with the count by contract and once
        // by beneficiary.
        addBlockers(conn, contractBlockers(), contracts, found);
        addBlockers(conn, beneficiaryBlockers(), benefs, found);
        refuseIfAny(found);
        deleteContracts(conn, contracts);
        // Clears liencontratbenef a second time, now by beneficiary: one of this artist's
        // beneficiaries may be linked to a contract that is not being deleted.
        deleteWhere(conn, beneficiaryLinks, benefs);
        deleteWhere(conn, {{"artists", "idad"}}, ids);
        break;
    }
    }
    // Reached only when no case threw.
    tx.commit();
}

void DeleteDirectoryEntry(pg::PgConnection &conn, qint64 idannuaire)
{
    pg::PgTransaction tx(conn);
    const pg::PgParams id{{QStringLiteral("id"), idannuaire}};
    // to_regclass gives null for a table that does not exist, where naming it in a DELETE would
    // raise an error and abort the whole transaction.
    if (conn.selectValue(QStringLiteral("SELECT to_regclass('public.liensacteursannuaire') IS NOT NULL")).toBool())
        conn.exec(QStringLiteral("DELETE FROM public.liensacteursannuaire WHERE idannuaire=:id"), id);
    if (conn.selectValue(QStringLiteral("SELECT to_regclass('public.liensbenefsannuaire') IS NOT NULL")).toBool())
        conn.exec(QStringLiteral("DELETE FROM public.liensbenefsannuaire WHERE idannuaire=:id"), id);
    conn.exec(QStringLiteral("DELETE FROM public.annuaire WHERE idannuaire=:id"), id);
    tx.commit();
}

// The columns copied are those listed in the INSERT; isrc, upc and date_saisie are not among them,
// so the copy gets the table's defaults there.
int DuplicateTitle(pg::PgConnection &conn, int idtitre)
{
    pg::PgTransaction tx(conn);
    const QVariant newId = conn.selectValue(
        QStringLiteral("INSERT INTO titres (nom,notes,interprete,minutage,projet,idprojet,version,label) "
                       "SELECT nom||:suffix,notes,interprete,minutage,projet,idprojet,version,label FROM titres "
                       "WHERE idtitre=:idtitre RETURNING idtitre"),
        {{QStringLiteral("suffix"), QStringLiteral(" (copie)")}, {QStringLiteral("idtitre"), idtitre}});
    // When idtitre matches no row, the INSERT ... SELECT inserts nothing and RETURNING yields no
    // value. Throwing here avoids adding contract links for a title that was not created.
    if (!newId.isValid() || newId.isNull())
        throw tarsel::Error(QStringLiteral("Title %1 not found").arg(idtitre));
    // The order by idtitrecontrat makes the copied links follow the sequence of the originals.
    conn.exec(QStringLiteral("INSERT INTO titrecontrat (idtitre,idcontrat,ratio) SELECT :newid,idcontrat,ratio "
                             "FROM titrecontrat WHERE idtitre=:idtitre ORDER BY idtitrecontrat"),
              {{QStringLiteral("newid"), newId}, {QStringLiteral("idtitre"), idtitre}});
    tx.commit();
    return newId.toInt();
}

void MergeTitles(pg::PgConnection &conn, const QList<int> &ids, int idkeep)
{
    const QList<int> others = othersOf(ids, idkeep);
    pg::PgTransaction tx(conn);
    const pg::PgParams params{{QStringLiteral("idkeep"), idkeep}, {QStringLiteral("others"), KeysParam(others)}};
    // Codes move without a check for doubles; CleanupDuplicateCodes deals with them at the end,
    // once the titles are one.
    conn.exec(QStringLiteral("UPDATE codes SET idtitre=:idkeep WHERE idtitre = ANY(:others::int[])"), params);
    moveLinks(conn, {"titresupport", "idtitresupport", "idtitre", "idsupport"}, idkeep, others);
    moveLinks(conn, {"titrecontrat", "idtitrecontrat", "idtitre", "idcontrat"}, idkeep, others);
    moveLinks(conn, {"pubstitles", "idpubstitles", "idtitre", "idcpub"}, idkeep, others);
    moveLinks(conn, {"taglinks", "idtaglink", "idtitre", "idtag"}, idkeep, others);
    // Sales are history, so each row moves and none is dropped as a double, unlike the links
    // above.
    conn.exec(QStringLiteral("UPDATE ventes SET idtitre=:idkeep WHERE idtitre = ANY(:others::int[])"), params);
    completeKept(conn, QStringLiteral("titres"), QStringLiteral("idtitre"),
                 {QStringLiteral("nom"), QStringLiteral("notes"), QStringLiteral("isrc"), QStringLiteral("interprete"),
                  QStringLiteral("projet"), QStringLiteral("version"), QStringLiteral("label"), QStringLiteral("upc")},
                 {QStringLiteral("date_saisie"), QStringLiteral("idprojet")}, ids, idkeep);
    // Last use of the others: their links and sales have moved and their values have been read by
    // completeKept.
    conn.exec(QStringLiteral("DELETE FROM titres WHERE idtitre = ANY(:others::int[])"),
              {{QStringLiteral("others"), KeysParam(others)}});
    // Needs the merged links in place, hence its position after the moves and the delete.
    RecalculCastings(conn, 0);
    CleanupDuplicateCodes(conn);
    tx.commit();
}

void MergeReleases(pg::PgConnection &conn, const QList<int> &ids, int idkeep)
{
    const QList<int> others = othersOf(ids, idkeep);
    pg::PgTransaction tx(conn);
    const pg::PgParams params{{QStringLiteral("idkeep"), idkeep}, {QStringLiteral("others"), KeysParam(others)}};
    conn.exec(QStringLiteral("UPDATE codes SET idsupport=:idkeep WHERE idsupport = ANY(:others::int[])"), params);
    moveLinks(conn, {"titresupport", "idtitresupport", "idsupport", "idtitre"}, idkeep, others);
    moveLinks(conn, {"pubssupp", "idpubssupp", "idsupport", "idcpub"}, idkeep, others);
    moveLinks(conn, {"lienssupportscategories", "idliencategoriesupport", "idsupport", "idcategoriesupport"}, idkeep,
              others);
    moveLinks(conn, {"taglinks", "idtaglink", "idsupport", "idtag"}, idkeep, others);
    // Box-set rows move twice, first as box, then as member. With 5 kept and 7 merged, the row (7,
    // 9) becomes (5, 9) here, and (3, 7) becomes (3, 5) in the next call.
    moveLinks(conn, {"coffrets", "idcoffretserial", "idcoffret", "idsupport"}, idkeep, others);
    moveLinks(conn, {"coffrets", "idcoffretserial", "idsupport", "idcoffret"}, idkeep, others);
    // a box set merged with one of its members would contain itself
    conn.exec(QStringLiteral("DELETE FROM coffrets WHERE idcoffret=:idkeep AND idsupport=:idkeep"),
              {{QStringLiteral("idkeep"), idkeep}});
    // castings entered by hand (no title count) move, one per contract; computed ones are rebuilt below
    conn.exec(QStringLiteral("DELETE FROM castings WHERE idsupport = ANY(:ids::int[]) AND COALESCE(nbtitres,0)>0"),
              {{QStringLiteral("ids"), KeysParam(ids)}});
    // What is left has a null or zero nbtitres. When the kept release already has such a casting
    // for a contract, its own stays and the others' are dropped.
    moveLinks(conn, {"castings", "idcasting", "idsupport", "idcontrat"}, idkeep, others);
    conn.exec(QStringLiteral("UPDATE ventes SET idsupport=:idkeep WHERE idsupport = ANY(:others::int[])"), params);
    completeKept(conn, QStringLiteral("supports"), QStringLiteral("idsupport"),
                 {QStringLiteral("ref"), QStringLiteral("codeean"), QStringLiteral("editeurcompil"), QStringLiteral("nom"),
                  QStringLiteral("label"), QStringLiteral("interprete"), QStringLiteral("uniquesppfid")},
                 {QStringLiteral("nbtitres"), QStringLiteral("categoriesupport"), QStringLiteral("forcenbtitrescontrolled"),
                  QStringLiteral("idcatprix"), QStringLiteral("idprojet"), QStringLiteral("idtypesupport"),
                  QStringLiteral("releasedate")},
                 ids, idkeep);
    conn.exec(QStringLiteral("DELETE FROM supports WHERE idsupport = ANY(:others::int[])"),
              {{QStringLiteral("others"), KeysParam(others)}});
    RecalculCastings(conn, 0);
    CleanupDuplicateCodes(conn);
    tx.commit();
}

} // namespace catalogue
