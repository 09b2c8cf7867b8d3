/*
 * Finds sales recorded more than once and merges the ones the user selects. The search gives each
 * line a digest of the characteristics it shares with its duplicates and sorts by it, so that
 * duplicates come out next to each other. The merge takes those digests back with the line ids,
 * and refuses a selection that mixes them before it touches the table. All queries run on the one
 * connection the object holds.
 */
#include "imports/SalesDuplicates.h"

#include "platform/pg/PgConnection.h"

pg::PgResult TSalesDuplicates::Imports()
{
    return m_conn.exec(QStringLiteral(
        "SELECT i.idimport, i.dateimport, i.filename, i.subtype, i.datevente, coalesce(d.nom, '') AS nom "
        "FROM imports i LEFT JOIN distributeurs d ON d.iddistributeur = i.iddistributeur "
        "WHERE i.type = 'VENTES' ORDER BY i.idimport DESC"));
}

// A line is listed when another 'S' line has the same release, quantity, country, dealer and
// dealer type. The import filter applies to the listed line only, so a line whose twin came from
// another import still appears, without that twin. The digest joins the values with commas:
// quantity 3, release 12, country 5, dealer 7 and no dealer type give md5 of "3,12,5,7,".
pg::PgResult TSalesDuplicates::Search(const TDuplicateCriteria &c)
{
    // The period counts only when both ends are valid; otherwise both are bound as Null, which
    // switches off the date test for the line and for its twin.
    const bool dates = c.dateMin.isValid() && c.dateMax.isValid();
    // Two Null dealers (or dealer types) count as the same; a Null release, quantity or country never
    // qualifies. A sale without dealer has no digest.
    return m_conn.exec(
        QStringLiteral(
            "SELECT md5(a.qte || ',' || a.idsupport || ',' || a.idpays || ',' || a.iddistributeur || ',' "
            "|| coalesce(a.idtypedistributeur::text, '')) AS digest, "
            "a.idvente, a.idsupport, a.qte, a.montant, a.datevente, a.source, a.ppd, a.idpays, "
            "a.iddistributeur, a.idtitre, a.idimport, a.isstream, a.date_saisie, a.issynchro, a.ispub, "
            "a.idtypedistributeur, a.drm, a.codeclient, a.country_text, a.upc, a.isrc, a.ref, a.tors, "
            "a.originalamount, a.rcode1, a.rcode1type, a.tcode1, a.tcode1type, a.title, a.artists, "
            "a.releasetitle, a.releaseartists, a.label, a.tmpzoneid, a.currency, a.originalppd, "
            "a.originalsource, a.idcode, a.rcode2, a.rcode2type, a.rcode3, a.rcode3type, a.dateorigin, "
            "a.ratepaid, a.linenumber, a.platform_text, a.offer_text "
            "FROM ventes a "
            "WHERE a.tors = 'S' AND a.idsupport IS NOT NULL AND a.qte IS NOT NULL AND a.idpays IS NOT NULL "
            "AND (:idimport::integer IS NULL OR a.idimport = :idimport::integer) "
            "AND (:iddistributeur::integer IS NULL OR a.iddistributeur = :iddistributeur::integer) "
            "AND (:datemin::date IS NULL OR a.datevente BETWEEN :datemin::date AND :datemax::date) "
            "AND EXISTS (SELECT 1 FROM ventes b WHERE b.idvente <> a.idvente AND b.tors = 'S' "
            "AND b.idsupport = a.idsupport AND b.qte = a.qte AND b.idpays = a.idpays "
            "AND b.idtypedistributeur IS NOT DISTINCT FROM a.idtypedistributeur "
            "AND b.iddistributeur IS NOT DISTINCT FROM a.iddistributeur "
            "AND (:datemin::date IS NULL OR b.datevente BETWEEN :datemin::date AND :datemax::date)) "
            "ORDER BY digest, a.idvente"),
        {{QStringLiteral("idimport"), c.idimport},
         {QStringLiteral("iddistributeur"), c.iddistributeur},
         {QStringLiteral("datemin"), dates ? QVariant(c.dateMin) : QVariant()},
         {QStringLiteral("datemax"), dates ? QVariant(c.dateMax) : QVariant()}});
}

// The first selected line is the one kept, so the order of the list matters. Returns false, with
// nothing changed, for fewer than two lines.
bool TSalesDuplicates::Merge(const QList<TDuplicateLine> &selected)
{
    if (selected.size() < 2)
        return false;
    const QString &reference = selected.first().digest;
    QVariantList others;
    for (qsizetype i = 1; i < selected.size(); ++i) {
        if (selected[i].digest != reference)
            throw ESalesDuplicatesError(
                QStringLiteral("Vous ne pouvez fusionner que des ventes qui partagent les mêmes caractéristiques"));
        others.append(selected[i].idvente);
    }
    try {
        pg::PgTransaction tx(m_conn);
        const pg::PgParams p{{QStringLiteral("kept"), selected.first().idvente}, {QStringLiteral("others"), others}};
        // The sums must be taken before the delete, while the other lines still exist. Amounts of
        // 10, 5 and 5 leave 20 on the kept line; its quantity and other columns stay as they were.
        m_conn.exec(QStringLiteral("UPDATE ventes k SET montant = s.montant, originalamount = s.originalamount "
                                   "FROM (SELECT sum(montant) AS montant, sum(originalamount) AS originalamount FROM ventes "
                                   "WHERE idvente = :kept OR idvente = ANY(:others::integer[])) s WHERE k.idvente = :kept"),
                    p);
        m_conn.exec(QStringLiteral("DELETE FROM ventes WHERE idvente = ANY(:others::integer[])"),
                    {{QStringLiteral("others"), others}});
        tx.commit();
    } catch (const tarsel::Error &e) {
        throw ESalesDuplicatesError(QStringLiteral("Erreur: %1").arg(tarsel::errorText(e)));
    }
    return true;
}
