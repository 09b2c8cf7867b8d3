/*
 * Turns search inputs and mass changes into SQL text with bound parameters, and runs the
 * statements that delete, copy or update rows of ventes. A search goes through two steps:
 * BuildSalesConditions collects conditions, joins and parameters without touching the list, then
 * ApplySalesConditions hands them to the frame. A mass change is likewise built first, where
 * contradictory values are refused, and sent afterwards. User values travel as parameters; the SQL
 * texts themselves are put together from fixed pieces.
 */
#include "catalogue/SalesOps.h"

#include "catalogue/CatalogueOps.h"
#include "catalogue/frameSmartList.h"
#include "catalogue/slh_ventes.h"
#include "platform/pg/PgConnection.h"

#include <QVariantList>


namespace catalogue {

namespace {

// Leading "*": the rest anywhere in the name, as a case-insensitive regular expression; otherwise the
// name begins with the text, in any case.
void nameCondition(TSalesConditions &c, const QString &column, const QString &param, const QString &input)
{
    // "*love" becomes ~* with "love", while "love" becomes ILIKE with "love%". A lone "*" leaves
    // an empty expression, which matches every name that is not NULL.
    QString text = input.trimmed();
    if (text.startsWith(QLatin1Char('*'))) {
        text.remove(0, 1);
        c.where << QStringLiteral("%1 ~* :%2").arg(column, param);
    } else {
        text += QLatin1Char('%');
        c.where << QStringLiteral("%1 ILIKE :%2").arg(column, param);
    }
    c.params.append({param, text});
}

} // namespace

void TSalesSearch::reset()
{
    dateMin = QDate();
    dateMax = QDate();
    iddistributeur = 0;
    idtypedistributeur = 0;
    idprojet = 0;
    idimport = 0;
    idpays = 0;
    interprete.clear();
}

// Each input that is set adds its condition, and the parameter name must be the one written after
// the colon in that condition. A condition that uses the alias t, s, pr1 or pr2 must also raise
// the matching need flag, or the query would lack the table it names.
TSalesConditions BuildSalesConditions(const TSalesSearch &s)
{
    TSalesConditions c;
    auto param = [&c](const char *name, const QVariant &v) { c.params.append({QLatin1String(name), v}); };
    // Both bounds are inclusive and independent: one date alone leaves the other side open.
    if (s.dateMin.isValid()) {
        c.where << QStringLiteral("(v.datevente >= :datemin)");
        param("datemin", s.dateMin);
    }
    if (s.dateMax.isValid()) {
        c.where << QStringLiteral("(v.datevente <= :datemax)");
        param("datemax", s.dateMax);
    }
    if (s.idimport > 0) {
        c.where << QStringLiteral("(v.idimport = :idimport)");
        param("idimport", s.idimport);
    }
    if (s.idprojet > 0) {
        c.needProjets = true;
        // The project may be found through either of two joined aliases; the single parameter
        // serves both places.
        c.where << QStringLiteral("(pr1.idprojet=:idprojet OR pr2.idprojet=:idprojet)");
        param("idprojet", s.idprojet);
    }
    if (s.idtypedistributeur > 0) {
        c.where << QStringLiteral("(v.idtypedistributeur=:idtypedistributeur)");
        param("idtypedistributeur", s.idtypedistributeur);
    }
    if (s.iddistributeur > 0) {
        c.where << QStringLiteral("v.iddistributeur=:iddistributeur");
        param("iddistributeur", s.iddistributeur);
    }
    if (s.idpays > 0) {
        // One input holds two kinds of key: 75 compares the sale's own country, while 10003 looks
        // for that country among the members of group 10003.
        if (s.idpays < FirstCountryGroupId) {
            c.where << QStringLiteral("v.idpays=:idpays");
            param("idpays", s.idpays);
        } else {
            c.joins.append({QStringLiteral("JOIN paysingdp pig ON pig.idpays=v.idpays AND pig.idgroupedepays=:idgdp"), false});
            param("idgdp", s.idpays);
        }
    }
    // Blank text counts as no condition. The artist is the release's, or the title's where the
    // release has none, which is why both joins are needed. The text is used as a regular
    // expression without a leading "*".
    if (!s.interprete.trimmed().isEmpty()) {
        c.needSupports = c.needTitres = true;
        c.where << QStringLiteral("COALESCE(s.interprete,t.interprete) ~* :interprete");
        param("interprete", s.interprete.trimmed());
    }
    if (!s.titre.trimmed().isEmpty()) {
        c.needTitres = true;
        nameCondition(c, QStringLiteral("t.nom"), QStringLiteral("titre"), s.titre);
    }
    if (!s.support.trimmed().isEmpty()) {
        c.needSupports = true;
        nameCondition(c, QStringLiteral("s.nom"), QStringLiteral("support"), s.support);
    }
    if (s.idtag > 0) {
        // a condition, not a join: a sale is listed once whatever the tag links hold
        c.where << QStringLiteral("EXISTS (SELECT 1 FROM taglinks tl WHERE tl.idtag=:idtag "
                                  "AND (tl.idsupport=v.idsupport OR tl.idtitre=v.idtitre))");
        param("idtag", s.idtag);
    }
    if (s.tors == TSalesSearch::TitlesOrReleases::ReleasesOnly)
        c.where << QStringLiteral("v.idsupport IS NOT NULL");
    else if (s.tors == TSalesSearch::TitlesOrReleases::TitlesOnly)
        c.where << QStringLiteral("v.idtitre IS NOT NULL");
    // The flag may be NULL in the table. Yes takes the true ones and No takes false and NULL
    // together, so the two choices split the list without losing a sale.
    if (s.stream == TSalesSearch::Flag::Yes)
        c.where << QStringLiteral("v.isstream");
    else if (s.stream == TSalesSearch::Flag::No)
        c.where << QStringLiteral("NOT COALESCE(v.isstream,FALSE)");
    if (s.sync == TSalesSearch::Flag::Yes)
        c.where << QStringLiteral("v.issynchro");
    else if (s.sync == TSalesSearch::Flag::No)
        c.where << QStringLiteral("NOT COALESCE(v.issynchro,FALSE)");
    return c;
}

void ApplySalesConditions(TfrmSmartList *frame, const TSalesConditions &c)
{
    // The catalogue's own joins go in first, then the extra ones, then the conditions that name
    // their aliases, and last the parameter values.
    if (c.needProjets)
        TSmartListHelper_Ventes::AddProjets(frame, true);
    if (c.needSupports)
        TSmartListHelper_Ventes::AddSupports(frame, true);
    if (c.needTitres)
        TSmartListHelper_Ventes::AddTitres(frame, true);
    for (const auto &j : c.joins)
        frame->AddJoin(j.sql, j.addToWith);
    for (const QString &w : c.where)
        frame->AddWhere(w);
    for (const auto &p : c.params)
        frame->AddParam(p.first, p.second);
}

void DeleteSales(pg::PgConnection &conn, const QList<int> &ids)
{
    if (ids.isEmpty())
        return;
    // All keys go in one array parameter, so the statement text is the same for any number of
    // sales, and PostgreSQL deletes all of them or, on an error, none.
    conn.exec(QStringLiteral("DELETE FROM ventes WHERE idvente = ANY (:idventes::INT[])"),
              {{QStringLiteral("idventes"), KeysParam(ids)}});
}

// Copies the whole row inside the database: hstore's #= replaces the two named fields of the
// record and (subalias).* spreads it back into columns. A column added to ventes is thus copied
// without a change here. The new key comes from the table's own sequence, as text because hstore
// holds texts.
int DuplicateSale(pg::PgConnection &conn, int idvente)
{
    const QVariant id = conn.selectValue(
        QStringLiteral("INSERT INTO ventes SELECT (subalias).* FROM (   SELECT t #= hstore('idvente', "
                       "nextval(pg_get_serial_sequence('ventes','idvente'))::TEXT)            #= hstore('date_saisie', NULL)"
                       "   AS subalias   FROM ventes t   WHERE idvente=:idvente ) sub RETURNING idvente "),
        {{QStringLiteral("idvente"), idvente}});
    // When no row has this idvente, nothing is inserted and RETURNING yields no key.
    if (!id.isValid() || id.isNull())
        throw tarsel::Error(QStringLiteral("Sale %1 not found").arg(idvente));
    return id.toInt();
}

bool TMassSaleChange::isEmpty() const
{
    // A value of 0 or false is a change; invalid and Null are not. A field added to the struct
    // must be listed here too, or a change of that field alone would be taken for nothing to do.
    for (const QVariant *v : {&datevente, &idsupport, &idtitre, &idpays, &iddistributeur, &qte, &isstream, &issynchro,
                              &ispub, &source, &ppd, &idtypedistributeur, &codeclient, &tors})
        if (v->isValid() && !v->isNull())
            return false;
    return true;
}

// For ids 5 and 9 with qte 3 alone, the result is "UPDATE ventes SET qte=:qte WHERE idvente =
// ANY(:idventes::int[])", with qte bound to 3 and idventes to both keys. The refusals come before
// any text is built.
TMassSaleStatement BuildMassSaleUpdate(const TMassSaleChange &ch, const QList<int> &ids)
{
    TMassSaleStatement st;
    if (ids.isEmpty() || ch.isEmpty())
        return st;
    // Null means not given, as in isEmpty, so a caller can't empty a column by passing Null.
    auto given = [](const QVariant &v) { return v.isValid() && !v.isNull(); };
    const bool release = given(ch.idsupport), title = given(ch.idtitre);
    if (release && title)
        throw EMassChangeRefused(
            QStringLiteral("Une vente est liée à un support ou à un titre, pas aux deux : choisissez l'un ou l'autre."));
    if (given(ch.tors) && ((release && ch.tors.toString() != QLatin1String("S")) ||
                           (title && ch.tors.toString() != QLatin1String("T"))))
        throw EMassChangeRefused(QStringLiteral("\"Titre ou Support\" contredit le support ou le titre choisi."));
    QStringList sets;
    // Adds the assignment and its parameter together, or neither. The bound value is converted
    // before the check, which does no harm since it is dropped when v is not given.
    auto add = [&](const QVariant &v, const char *set, const char *name, const QVariant &bound) {
        if (!given(v))
            return;
        sets << QLatin1String(set);
        st.params.append({QLatin1String(name), bound});
    };
    add(ch.datevente, "datevente=:datevente", "datevente", ch.datevente.toDate());
    add(ch.idsupport, "idsupport=:idsupport", "idsupport", ch.idsupport.toInt());
    add(ch.idtitre, "idtitre=:idtitre", "idtitre", ch.idtitre.toInt());
    // a sale points at its release or at its title, its marker says which, and the matched code goes
    if (release)
        sets << QStringLiteral("idtitre=NULL") << QStringLiteral("tors='S'") << QStringLiteral("idcode=NULL");
    // Release and title can't both be set here, so no column is assigned twice, which PostgreSQL
    // would reject.
    if (title)
        sets << QStringLiteral("idsupport=NULL") << QStringLiteral("tors='T'") << QStringLiteral("idcode=NULL");
    add(ch.idpays, "idpays=:idpays", "idpays", ch.idpays.toInt());
    add(ch.iddistributeur, "iddistributeur=:iddistributeur", "iddistributeur", ch.iddistributeur.toInt());
    add(ch.qte, "qte=:qte", "qte", ch.qte.toInt());
    add(ch.isstream, "isstream=:isstream", "isstream", ch.isstream.toBool());
    // The parameter is named issync, unlike its column; likewise pght for ppd below. What counts
    // is that the name in the text and the bound name agree.
    add(ch.issynchro, "issynchro=:issync", "issync", ch.issynchro.toBool());
    add(ch.ispub, "ispub=:ispub", "ispub", ch.ispub.toBool());
    add(ch.source, "source=:source", "source", ch.source.toString());
    add(ch.ppd, "ppd=:pght", "pght", ch.ppd.toDouble());
    add(ch.idtypedistributeur, "idtypedistributeur=:idtypedistributeur", "idtypedistributeur",
        ch.idtypedistributeur.toInt());
    add(ch.codeclient, "codeclient=:codeclient", "codeclient", ch.codeclient.toString());
    // With a release or title, tors has already been assigned as a literal above; a second
    // assignment would make the UPDATE fail.
    if (!release && !title)
        add(ch.tors, "tors=:tors", "tors", ch.tors.toString());
    st.sql = QStringLiteral("UPDATE ventes SET ") + sets.join(QStringLiteral(", ")) +
             QStringLiteral(" WHERE idvente = ANY(:idventes::int[])");
    st.params.append({QStringLiteral("idventes"), KeysParam(ids)});
    return st;
}

qint64 ApplyMassSaleChange(pg::PgConnection &conn, const QList<int> &ids, const TMassSaleChange &change)
{
    const TMassSaleStatement st = BuildMassSaleUpdate(change, ids);
    // An empty text means no keys or no values: nothing is sent and no sale counts as changed.
    if (st.sql.isEmpty())
        return 0;
    pg::PgParams params;
    for (const auto &p : st.params)
        params.set(p.first, p.second);
    return conn.exec(st.sql, params).affectedRows();
}

} // namespace catalogue
