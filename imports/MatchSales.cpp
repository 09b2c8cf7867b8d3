/*
 * Links the sales lines of one import to countries, releases and titles. The constructor loads the
 * dealer's signature and its ISRC and UPC flags, which the matching rules then depend on.
 * Automatic matching sends each rule through runRule as one SQL statement that touches only lines
 * still unmatched, so the order of the rules is their priority. Manual matching runs those rules
 * first, then walks the remaining lines in groups, asks IMatchIdentify what to do and records the
 * answer's codes through IMatchCodes before updating the lines. The counters of what is left are
 * stored members, refreshed after each matching pass.
 */
#include "imports/MatchSales.h"

#include "platform/pg/PgConnection.h"

#include <QHash>
#include <QSet>

namespace {

// A display label only: the territory rows keep the real, empty text beside it, and that is the
// text ApplyTerritories compares.
const QString kNotGiven = QStringLiteral("<--") + QStringLiteral("Pays non renseigné") + QStringLiteral("-->");

// A country text folded as the learned texts are stored (Null read as an empty text).
QString Fold(const QString &expr)
{
    // The coalesce sits innermost so that a Null text and an empty one fold to the same value and
    // can be compared with "=". Apply it to both sides of a comparison.
    return QStringLiteral("lower(onlyascii(unaccent(coalesce(%1, ''))))").arg(expr);
}

// The invalid variant stands for SQL Null, so a new release or title gets Null rather than an
// empty text in a column the file left blank.
QVariant NullIfEmpty(const QString &s)
{
    return s.isEmpty() ? QVariant() : QVariant(s);
}

// Comma separates the pairs of a code list and colon separates type from code, so both are escaped
// inside a value: "A:1,2" becomes "A\:1\,2".
QString EscapeCode(QString s)
{
    s.replace(u',', QStringLiteral("\\,"));
    s.replace(u':', QStringLiteral("\\:"));
    return s;
}

// A pair needs both its type and its code; half a pair is dropped, so a list built from a line
// without codes is empty.
void AddPair(QStringList &list, const QString &type, const QString &code)
{
    if (!type.isEmpty() && !code.isEmpty())
        list.append(EscapeCode(type) + u':' + EscapeCode(code));
}

QString Text(const QVariant &v)
{
    return v.isValid() ? v.toString() : QString();
}

// The parts of a "UPC+ISRC" code: split at its last "+".
const QString kUpcPart = QStringLiteral(R"(shortcode(substring(c.code from '^(.*)\+')))");
// The first group is greedy, so "12+34+AB" splits into "12+34" and "AB" before shortening. Without
// a "+" both substring calls give Null. Both expressions name c.code, so the query using them has
// to alias the codes table as c.
const QString kIsrcPart = QStringLiteral(R"(shortcode(substring(c.code from '\+([^+]*)$')))");

} // namespace

// Turns the dialog's result number into an answer. The focused id matters only when accepting; the
// other answers carry 0.
TIdentifyAnswer TIdentifyAnswer::fromDialogResult(int result, int focusedId)
{
    switch (result) {
    case 1:
    case 4:
        return {Accept, focusedId};
    case 6:
        return {Create, 0};
    case 3:
        return {Stop, 0};
    default: // 5 ("Passer") and a dialog closed from its frame
        return {Skip, 0};
    }
}

QString TManualMatchResult::caption() const
{
    return titles ? QStringLiteral("Création de titres") : QStringLiteral("Correspondance de supports");
}

QString TManualMatchResult::text() const
{
    QString t = titles ? QStringLiteral("%1 titre(s) créé(s)").arg(created)
                       : QStringLiteral("%1 support(s) créé(s)").arg(created);
    // The ambiguous count comes from the automatic pass that precedes the questions, and "le plus
    // ancien" is the lowest idcode that runRule keeps.
    if (automatic.ambiguous > 0)
        t += QStringLiteral("\n%1 ligne(s) ambiguë(s) : plusieurs %2 correspondaient, le code le plus ancien a été retenu.")
                 .arg(automatic.ambiguous)
                 .arg(titles ? QStringLiteral("titres") : QStringLiteral("supports"));
    return t;
}

// Serves both a chosen and a created release. With UPC "123" and a first code "A,1" of type REF
// the list is "UPC:123,REF:A\,1".
QString ReleaseCodeList(const TMatchGroup &g)
{
    QStringList l;
    AddPair(l, QStringLiteral("UPC"), g.upc);
    AddPair(l, g.rcode1type, g.rcode1);
    AddPair(l, g.rcode2type, g.rcode2);
    return l.join(u',');
}

// Codes to remember when the user picks an existing title. The bare ISRC is added only if the
// dealer's ISRCs are unique, since otherwise one ISRC may belong to different titles under
// different UPCs. With UPC "123", ISRC "X" and unique ISRCs the list is "UPC+ISRC:123+X,ISRC:X".
QString TitleCodeListChosen(const TMatchGroup &g, bool isrcIsUnique)
{
    QStringList l;
    if (!g.isrc.isEmpty()) {
        if (!g.upc.isEmpty())
            AddPair(l, QStringLiteral("UPC+ISRC"), g.upc + u'+' + g.isrc);
        if (isrcIsUnique)
            AddPair(l, QStringLiteral("ISRC"), g.isrc);
    }
    AddPair(l, g.tcode1type, g.tcode1);
    return l.join(u',');
}

// Codes to remember for a title just created. The pair is written even without a UPC, as "+X",
// whose blank UPC part lets MatchTitles find it for lines without UPC. No bare ISRC is added: for
// dealers with unique ISRCs, MatchTitles takes the ISRC out of the pair when it has the right
// shape.
QString TitleCodeListCreated(const TMatchGroup &g)
{
    QStringList l;
    if (!g.isrc.isEmpty())
        AddPair(l, QStringLiteral("UPC+ISRC"), g.upc + u'+' + g.isrc);
    AddPair(l, g.tcode1type, g.tcode1);
    return l.join(u',');
}

TMatchSales::TMatchSales(pg::PgConnection &connection, int idImport) : m_conn(connection), m_idImport(idImport)
{
    // The LEFT JOIN keeps apart two failures: no row means the import does not exist, while -1
    // means it exists but has no known distributor.
    const pg::PgResult r = m_conn.exec(
        QStringLiteral("SELECT coalesce(d.iddistributeur, -1), d.nom, i.filename, coalesce(d.isrcisunique, false), "
                       "d.signature, coalesce(d.upcisuniversal, false) "
                       "FROM imports i LEFT JOIN distributeurs d ON d.iddistributeur = i.iddistributeur "
                       "WHERE i.idimport = :idimport"),
        {{QStringLiteral("idimport"), idImport}});
    if (r.rowCount() == 0)
        throw EMatchSalesError(QStringLiteral("Import %1 introuvable ?").arg(idImport));
    m_idDistributeur = r.value(0, 0).toInt();
    if (m_idDistributeur == -1)
        throw EMatchSalesError(
            QStringLiteral("Distributeur %1 introuvable, impossible d'établir des correspondances").arg(m_idDistributeur));
    m_dealerName = r.text(0, 1);
    m_filename = r.text(0, 2);
    m_isrcIsUnique = r.value(0, 3).toBool();
    m_signature = r.text(0, 4);
    m_upcIsUniversal = r.value(0, 5).toBool();
}

QString TMatchSales::caption() const
{
    // File name and dealer name go in through one arg call, so a "%3" inside a file name is not
    // taken for a placeholder.
    return QStringLiteral("Import %1, %2 [%3]").arg(m_idImport).arg(m_filename, m_dealerName);
}

int TMatchSales::countTerritories()
{
    // Counts texts, not lines, with Null and empty as one. The texts are not folded, so "France"
    // and "FRANCE" count as two.
    nbTerritoriesMatchLeft = m_conn
                                 .selectValue(QStringLiteral("SELECT count(DISTINCT coalesce(country_text, '')) FROM ventes "
                                                             "WHERE idimport = :idimport AND idpays IS NULL"),
                                              {{QStringLiteral("idimport"), m_idImport}})
                                 .toInt();
    return nbTerritoriesMatchLeft;
}

int TMatchSales::countReleases()
{
    // The inner DISTINCT counts combinations rather than lines and treats Nulls as equal: ten
    // lines with the same four values count once.
    nbReleasesMatchLeft = m_conn
                              .selectValue(QStringLiteral("SELECT count(*) FROM (SELECT DISTINCT upc, rcode1, title, artists FROM ventes "
                                                          "WHERE idimport = :idimport AND tors = 'S' AND idsupport IS NULL) d"),
                                           {{QStringLiteral("idimport"), m_idImport}})
                              .toInt();
    return nbReleasesMatchLeft;
}

int TMatchSales::countTitles()
{
    // TitleGroups also splits on label, UPC and code type, so this number can differ from the
    // number of groups the user is asked about.
    nbTitlesMatchLeft = m_conn
                            .selectValue(QStringLiteral("SELECT count(*) FROM (SELECT DISTINCT isrc, tcode1, title, artists FROM ventes "
                                                        "WHERE idimport = :idimport AND tors = 'T' AND idtitre IS NULL) d"),
                                         {{QStringLiteral("idimport"), m_idImport}})
                            .toInt();
    return nbTitlesMatchLeft;
}

void TMatchSales::countAll()
{
    countTerritories();
    countReleases();
    countTitles();
}

// Runs no query: the figures are as fresh as the last count.
QString TMatchSales::resteText() const
{
    return QStringLiteral("Reste : %1 territoire(s), %2 support(s), %3 titre(s)")
        .arg(nbTerritoriesMatchLeft)
        .arg(nbReleasesMatchLeft)
        .arg(nbTitlesMatchLeft);
}

// Gives one row per distinct pair of text and current country, so a text whose lines carry two
// countries appears twice. The last column is the country proposed for the text, which Deviner and
// Forcer may fill when it is still missing and ApplyTerritories writes back.
QList<TTerritoryRow> TMatchSales::LoadTerritories()
{
    // The latest learned country of the folded text; a text learned without country falls back to the
    // lines' own.
    const pg::PgResult r = m_conn.exec(
        QStringLiteral("SELECT d.country_text, CASE WHEN d.country_text = '' THEN :notgiven ELSE d.country_text END AS shown, "
                       "d.idpays, coalesce((SELECT cp.idpays FROM corresppays cp "
                       "WHERE %1 = %2 AND cp.idpays IS NOT NULL ORDER BY cp.id_corresppays DESC LIMIT 1), d.idpays) "
                       "FROM (SELECT DISTINCT coalesce(country_text, '') AS country_text, idpays FROM ventes "
                       "WHERE idimport = :idimport) d "
                       "ORDER BY shown, d.country_text, d.idpays NULLS LAST")
            .arg(Fold(QStringLiteral("cp.pays")), Fold(QStringLiteral("d.country_text"))),
        {{QStringLiteral("idimport"), m_idImport}, {QStringLiteral("notgiven"), kNotGiven}});
    QList<TTerritoryRow> rows;
    rows.reserve(r.rowCount());
    for (int i = 0; i < r.rowCount(); ++i)
        rows.append({r.text(i, 0), r.text(i, 1), r.value(i, 2), r.value(i, 3)});
    return rows;
}

// Deviner takes the first country that fits, so this order makes the lowest idpays win a tie.
QList<TCountry> TMatchSales::Countries()
{
    const pg::PgResult r = m_conn.exec(QStringLiteral("SELECT idpays, pays, code2l, code3l FROM pays ORDER BY idpays"));
    QList<TCountry> list;
    for (int i = 0; i < r.rowCount(); ++i)
        list.append({r.value(i, 0).toInt(), r.text(i, 1), r.text(i, 2), r.text(i, 3)});
    return list;
}

// Proposes a country for rows that have none yet by comparing the file's text with the country
// list. It changes only the rows in memory; nothing is stored until ApplyTerritories.
void TMatchSales::Deviner(QList<TTerritoryRow> &rows, const QList<TCountry> &countries)
{
    // The member pointer lets one scan serve the three columns. Empty fields are passed over, and
    // the result points into countries, so it is valid only as long as that list.
    const auto find = [&](const QString &text, QString TCountry::*field) -> const TCountry * {
        for (const TCountry &c : countries)
            if (!(c.*field).isEmpty() && (c.*field).compare(text, Qt::CaseInsensitive) == 0)
                return &c;
        return nullptr;
    };
    for (TTerritoryRow &row : rows) {
        // A country already proposed is kept, and a blank text gives nothing to guess from.
        if (row.new_idpays.isValid() || row.country_text.isEmpty())
            continue;
        // The two-letter code is tried first, then the name, then the three-letter code. "fr"
        // stops at code2l "FR", while "France" falls through to the name. The comparison ignores
        // case but not accents, unlike Fold.
        const TCountry *c = find(row.country_text, &TCountry::code2l);
        if (!c)
            c = find(row.country_text, &TCountry::pays);
        if (!c)
            c = find(row.country_text, &TCountry::code3l);
        if (c)
            row.new_idpays = c->idpays;
    }
}

// Gives the country to all rows still without one, blank texts included. Run it after Deviner,
// which would otherwise find no row left to guess.
void TMatchSales::Forcer(QList<TTerritoryRow> &rows, int idpays)
{
    for (TTerritoryRow &row : rows)
        if (!row.new_idpays.isValid())
            row.new_idpays = idpays;
}

// Writes the chosen countries to the lines, replaces what was learned for these texts and returns
// the rows as they now stand. All of it is one transaction, so the lines and the learned texts
// cannot diverge when a step fails.
QList<TTerritoryRow> TMatchSales::ApplyTerritories(const QList<TTerritoryRow> &rows)
{
    try {
        pg::PgTransaction tx(m_conn);
        const QVariant imp = m_idImport;
        // One branch per file text with a new country, the first row of a text giving it.
        QSet<QString> seen;
        QString branches;
        pg::PgParams params{{QStringLiteral("idimport"), imp}};
        // Builds the branches of a CASE without ELSE. Once there is at least one branch, lines
        // whose text has none are set to Null, so the caller should pass the rows of all texts and
        // not just the changed ones.
        for (int i = 0; i < rows.size(); ++i) {
            const TTerritoryRow &row = rows[i];
            // The set compares exact texts while the SQL compares folded ones. "France" and
            // "FRANCE" each get a branch, and the CASE takes the first that holds, so the earlier
            // row still wins.
            if (!row.new_idpays.isValid() || seen.contains(row.country_text))
                continue;
            seen.insert(row.country_text);
            // The row index numbers the parameters: row 2 uses :text2 and :idpays2. Skipped rows
            // leave gaps in the numbering, which do no harm because branch and parameters are
            // added together.
            branches += QStringLiteral(" WHEN %1 = %2 THEN :idpays%3::integer")
                            .arg(Fold(QStringLiteral("country_text")), Fold(QStringLiteral(":text%1::text").arg(i)))
                            .arg(i);
            params.set(QStringLiteral("text%1").arg(i), row.country_text);
            params.set(QStringLiteral("idpays%1").arg(i), row.new_idpays.toInt());
        }
        // Without any branch nothing is applied: the lines keep their countries.
        if (!branches.isEmpty())
            m_conn.exec(QStringLiteral("UPDATE ventes SET idpays = CASE%1 END WHERE idimport = :idimport").arg(branches), params);
        // Old entries for this import's texts go before the new ones are inserted, so a corrected
        // country replaces the former one instead of piling up beside it. The fold reads Null as
        // empty, so entries learned with a Null text are found too.
        m_conn.exec(QStringLiteral("DELETE FROM corresppays WHERE %1 IN (SELECT %2 FROM ventes WHERE idimport = :idimport)")
                        .arg(Fold(QStringLiteral("pays")), Fold(QStringLiteral("country_text"))),
                    {{QStringLiteral("idimport"), imp}});
        // Lines without country text learn a Null text.
        m_conn.exec(QStringLiteral("INSERT INTO corresppays (pays, idpays) "
                                   "SELECT DISTINCT lower(onlyascii(unaccent(country_text))), idpays FROM ventes "
                                   "WHERE idimport = :idimport"),
                    {{QStringLiteral("idimport"), imp}});
        // Read before the commit but on the same connection, so the rows show the new countries,
        // and a failure here still undoes the whole change.
        QList<TTerritoryRow> fresh = LoadTerritories();
        countTerritories();
        tx.commit();
        return fresh;
    } catch (const tarsel::Error &e) {
        throw EMatchSalesError(QStringLiteral("Erreur: %1").arg(tarsel::errorText(e)));
    }
}

// Runs one rule and links the lines it matches. The lines argument is a condition on the sales
// line v; join has to bring in the code rows as c and end in "ON true", because condition is
// appended to it with AND. Pass linesInStatement when condition does not itself imply lines, as
// for the title and artist rules, whose comparison says nothing about the codes being blank.
TAutoMatchResult TMatchSales::runRule(const QString &kind, const QString &lines, const QString &join, const QString &condition,
                                      bool linesInStatement)
{
    const bool titles = kind == QLatin1String("T");
    // The same column name is read from codes, and rows where it is Null are left out, so a code
    // that names only a title cannot match a release line.
    const QString id = titles ? QStringLiteral("idtitre") : QStringLiteral("idsupport");
    // A rule no unmatched line can meet costs one look at the lines, not a pass over the codes.
    const QString unmatched = QStringLiteral("v.idimport = :idimport AND v.tors = '%1' AND v.%2 IS NULL AND (%3)").arg(kind, id, lines);
    if (!m_conn.selectValue(QStringLiteral("SELECT EXISTS (SELECT 1 FROM ventes v WHERE %1)").arg(unmatched),
                            {{QStringLiteral("idimport"), m_idImport}})
             .toBool())
        return {};
    // A code comparison already needs a non-empty short code: the line's need not be computed twice.
    const QString selected = linesInStatement ? unmatched
                                              : QStringLiteral("v.idimport = :idimport AND v.tors = '%1' AND v.%2 IS NULL").arg(kind, id);
    // Of the code rows that qualify, the lowest idcode wins; a line for which rows of several
    // releases (titles) qualify is counted as ambiguous.
    const QString sql = QStringLiteral(
                            "WITH cand AS (SELECT v.idvente, c.idcode, c.%1 AS target FROM ventes v %2 AND %3 "
                            "WHERE %4 AND c.%1 IS NOT NULL), "
                            "pick AS (SELECT idvente, min(idcode) AS idcode, count(DISTINCT target) > 1 AS ambiguous "
                            "FROM cand GROUP BY idvente), "
                            "upd AS (UPDATE ventes v SET %1 = cc.%1, idcode = cc.idcode FROM pick p JOIN codes cc ON cc.idcode = p.idcode "
                            "WHERE v.idvente = p.idvente RETURNING p.ambiguous) "
                            "SELECT count(*), count(*) FILTER (WHERE ambiguous) FROM upd")
                            .arg(id, join, condition, selected);
    pg::PgParams params{{QStringLiteral("idimport"), m_idImport}};
    // Only condition is searched for :sig and :universal; written in lines or join, these
    // placeholders would get no value.
    if (condition.contains(QLatin1String(":sig")))
        params.set(QStringLiteral("sig"), m_signature);
    if (condition.contains(QLatin1String(":universal")))
        params.set(QStringLiteral("universal"), m_upcIsUniversal);
    const pg::PgResult r = m_conn.exec(sql, params);
    // Ambiguous lines are part of the first number as well. A line that fits code 9 of release 7
    // and code 12 of release 5 takes release 7 and is ambiguous; if both codes belonged to release
    // 5 it would not be.
    return {r.value(0, 0).toLongLong(), r.value(0, 1).toLongLong()};
}

namespace {

// A line matched by one rule is no longer Null for the next, so the sums count lines without
// counting one twice.
void Add(TAutoMatchResult &total, const TAutoMatchResult &one)
{
    total.matched += one.matched;
    total.ambiguous += one.ambiguous;
}

// Sql-side forms used by the rules (aliases v: the line, c: the code row).
QString Present(const QString &lineValue)
{
    // A Null short code counts as absent too, because Null <> '' is not true.
    return QStringLiteral("shortcode(%1) <> ''").arg(lineValue);
}

// Equal short codes, never two empty ones (two junk texts such as "N/A" and "-" both shorten to '').
QString Same(const QString &lineValue)
{
    // The join has to offer a column named c.code; the ISRC subquery in MatchTitles names its
    // reduced ISRC that way.
    return QStringLiteral("shortcode(c.code) <> '' AND shortcode(c.code) = shortcode(%1)").arg(lineValue);
}

// Not the opposite of Present: a text such as "-" is not blank, yet its short code is empty. Such
// a line satisfies neither test.
QString Blank(const QString &lineValue)
{
    return QStringLiteral("coalesce(btrim(%1), '') = ''").arg(lineValue);
}

} // namespace

// Tries UPC, then REF, then the dealer's two own codes, then title and artist. Each rule sees only
// what the earlier ones left, so changing the order changes which release a line gets.
TAutoMatchResult TMatchSales::MatchReleases()
{
    // Every code comparison is an equality of the two short codes, so that the server can hash them;
    // rule 2's two line values are two keys of one join.
    const QString codes = QStringLiteral("JOIN codes c ON true");
    const QString S = QStringLiteral("S");
    TAutoMatchResult total;
    // With a universal UPC, codes recorded under any provider count; otherwise only those under
    // this dealer's signature.
    Add(total, runRule(S, Present(QStringLiteral("v.upc")), codes,
                       QStringLiteral("c.codetype = 'UPC' AND (:universal::boolean OR c.provider = :sig) AND ") + Same(QStringLiteral("v.upc"))));
    // The lateral VALUES gives each line two keys, its ref and its first code when that is of type
    // REF; a Null key matches nothing. A line hit through both keys is still updated once, since
    // runRule groups by idvente. REF codes are accepted from any provider.
    Add(total, runRule(S, Present(QStringLiteral("v.ref")) + QStringLiteral(" OR (v.rcode1type = 'REF' AND %1)").arg(Present(QStringLiteral("v.rcode1"))),
                       QStringLiteral("CROSS JOIN LATERAL (VALUES (v.ref), (CASE WHEN v.rcode1type = 'REF' THEN v.rcode1 END)) k(code) "
                                      "JOIN codes c ON true"),
                       QStringLiteral("c.codetype = 'REF' AND ") + Same(QStringLiteral("k.code"))));
    // The dealer's own codes mean something only within their type and provider, so both have to
    // agree along with the short code.
    Add(total, runRule(S, Present(QStringLiteral("v.rcode1")), codes,
                       QStringLiteral("c.codetype = v.rcode1type AND c.provider = :sig AND ") + Same(QStringLiteral("v.rcode1"))));
    Add(total, runRule(S, Present(QStringLiteral("v.rcode2")), codes,
                       QStringLiteral("c.codetype = v.rcode2type AND c.provider = :sig AND ") + Same(QStringLiteral("v.rcode2"))));
    // Title and artist: empty texts identify nothing (else every line without texts would take any
    // code row without texts, of any release).
    Add(total, runRule(S, QStringLiteral("%1 AND %2 AND %3 AND NOT %4")
                              .arg(Blank(QStringLiteral("v.rcode1")), Blank(QStringLiteral("v.rcode2")), Blank(QStringLiteral("v.upc")),
                                   Blank(QStringLiteral("v.releasetitle"))),
                       codes,
                       QStringLiteral("c.provider = :sig AND coalesce(c.title, '') = coalesce(v.releasetitle, '') "
                                      "AND coalesce(c.artist, '') = coalesce(v.releaseartists, '')"),
                       true));
    countReleases();
    return total;
}

// Tries the ISRC, then the dealer's title code, then title and artist, each on the lines left by
// the one before. The dealer's isrcisunique flag decides whether the ISRC alone is enough or the
// UPC has to agree as well.
TAutoMatchResult TMatchSales::MatchTitles()
{
    const QString codes = QStringLiteral("JOIN codes c ON true");
    const QString T = QStringLiteral("T");
    TAutoMatchResult total;
    if (m_isrcIsUnique) {
        // ISRC codes, and "UPC+ISRC" codes reduced to their ISRC when it has the ISRC's shape.
        const QString candidates = QStringLiteral(
            R"(JOIN (SELECT idcode, idtitre, CASE WHEN codetype = 'UPC+ISRC' AND code ~ '^.*\+(\w{5}\d{7})$' )"
            R"(THEN substring(code from '^.*\+(\w{5}\d{7})$') ELSE code END AS code )"
            R"(FROM codes WHERE codetype IN ('ISRC', 'UPC+ISRC')) c ON true)");
        // An ISRC has 12 characters, here 5 word characters and 7 digits: "123+FRZ019800212" is
        // reduced to "FRZ019800212". A pair of another shape keeps its whole text, which the
        // length test drops unless it shortens to exactly 12.
        Add(total, runRule(T, Present(QStringLiteral("v.isrc")), candidates,
                           QStringLiteral("length(shortcode(c.code)) = 12 AND ") + Same(QStringLiteral("v.isrc"))));
    } else {
        // The exact pair, compared part by part without rewriting any code: an "ISRC" code, or a
        // "UPC+ISRC" code whose UPC part is blank, for a line without UPC; the pair for a line with one.
        const QString pairs = QStringLiteral(
            "JOIN (SELECT idcode, idtitre, "
            "CASE WHEN codetype = 'ISRC' THEN '' ELSE coalesce(%1, '') END AS upc_part, "
            "CASE WHEN codetype = 'ISRC' THEN shortcode(code) ELSE %2 END AS isrc_part "
            "FROM codes c WHERE codetype IN ('ISRC', 'UPC+ISRC')) c ON true")
                                  .arg(kUpcPart, kIsrcPart);
        // A line with UPC "123" needs a pair whose UPC part shortens to the same value, and a bare
        // ISRC code does not satisfy it. The coalesce gives a line without UPC the empty value
        // that bare ISRC codes carry.
        Add(total, runRule(T, Present(QStringLiteral("v.isrc")), pairs,
                           QStringLiteral("c.isrc_part <> '' AND c.isrc_part = shortcode(v.isrc) AND c.upc_part = coalesce(shortcode(v.upc), '')")));
    }
    Add(total, runRule(T, Present(QStringLiteral("v.tcode1")), codes,
                       QStringLiteral("c.codetype = v.tcode1type AND c.provider = :sig AND ") + Same(QStringLiteral("v.tcode1"))));
    // The last resort, for lines with neither a title code nor an ISRC. The texts have to be equal
    // as stored, with Null read as empty, and the code has to come from this dealer.
    Add(total, runRule(T, QStringLiteral("%1 AND %2 AND NOT %3").arg(Blank(QStringLiteral("v.tcode1")), Blank(QStringLiteral("v.isrc")),
                                                                    Blank(QStringLiteral("v.title"))),
                       codes,
                       QStringLiteral("c.provider = :sig AND coalesce(c.title, '') = coalesce(v.title, '') "
                                      "AND coalesce(c.artist, '') = coalesce(v.artists, '')"),
                       true));
    countTitles();
    return total;
}

// Lists the codes recorded under this import, not the codes its lines were matched with, which may
// come from earlier imports. The idcode column is the value UndoMatch expects.
pg::PgResult TMatchSales::PreviousReleaseMatches()
{
    return m_conn.exec(QStringLiteral(
                           "SELECT c.idcode, c.idsupport AS \"idSupport\", s.nom AS \"Nom\", c.code AS \"Code\", "
                           "c.codetype AS \"Type\", c.provider AS \"Provider\", c.title AS \"Titre\", c.artist AS \"Artiste\", "
                           "c.created AS \"Created\", p.nom AS \"Projet\" "
                           "FROM codes c JOIN supports s ON s.idsupport = c.idsupport "
                           "LEFT JOIN projets p ON p.idprojet = s.idprojet "
                           "WHERE c.idimport = :idimport ORDER BY c.idcode"),
                       {{QStringLiteral("idimport"), m_idImport}});
}

pg::PgResult TMatchSales::PreviousTitleMatches()
{
    return m_conn.exec(QStringLiteral(
                           "SELECT c.idcode, c.idtitre AS \"idTitre\", t.nom AS \"Nom\", c.code AS \"Code\", "
                           "c.codetype AS \"Type\", c.provider AS \"Signature\", c.title AS \"Titre\", c.artist AS \"Artiste\", "
                           "c.created AS \"Created\", p.nom AS \"Projet\" "
                           "FROM codes c JOIN titres t ON t.idtitre = c.idtitre "
                           "LEFT JOIN projets p ON p.idprojet = t.idprojet "
                           "WHERE c.idimport = :idimport ORDER BY c.idcode"),
                       {{QStringLiteral("idimport"), m_idImport}});
}

// Forgets one code and unlinks the lines matched through it, in whatever import they are. The
// release or title itself stays, and the counters keep their old values until the next count.
void TMatchSales::UndoMatch(int idcode)
{
    pg::PgTransaction tx(m_conn);
    m_conn.exec(QStringLiteral("UPDATE ventes SET idtitre = NULL, idsupport = NULL, idcode = NULL WHERE idcode = :idcode"),
                {{QStringLiteral("idcode"), idcode}});
    m_conn.exec(QStringLiteral("DELETE FROM codes WHERE idcode = :idcode"), {{QStringLiteral("idcode"), idcode}});
    tx.commit();
}

// Finds the releases by the import number that createFor writes on each row it inserts.
pg::PgResult TMatchSales::CreatedReleases()
{
    return m_conn.exec(QStringLiteral("SELECT idsupport, nom FROM supports WHERE idimport = :idimport ORDER BY idsupport"),
                       {{QStringLiteral("idimport"), m_idImport}});
}

pg::PgResult TMatchSales::CreatedTitles()
{
    return m_conn.exec(QStringLiteral("SELECT idtitre, nom FROM titres WHERE idimport = :idimport ORDER BY nom, idtitre"),
                       {{QStringLiteral("idimport"), m_idImport}});
}

namespace {

// The group columns and how a line is compared with a group: exactly as the grouping read them
// (release titles and titles as stored, Null-safe; the other texts with Null read as "").
const char *const kReleaseKeys[] = {"releaseartists", "label", "upc", "rcode1", "rcode1type", "rcode2", "rcode2type"};
// GroupWhere pairs these names by index with the lists from ReleaseValues and TitleValues, so a
// column added, removed or moved here has to change there too.
const char *const kTitleKeys[] = {"artists", "label", "upc", "isrc", "tcode1", "tcode1type"};

// Same order and length as kReleaseKeys: GroupWhere loops over the values, and one too many would
// read past the end of the array.
QStringList ReleaseValues(const TMatchGroup &g)
{
    return {g.artists, g.label, g.upc, g.rcode1, g.rcode1type, g.rcode2, g.rcode2type};
}

QStringList TitleValues(const TMatchGroup &g)
{
    return {g.artists, g.label, g.upc, g.isrc, g.tcode1, g.tcode1type};
}

// The WHERE of a group's lines and its parameters.
QString GroupWhere(bool titles, const TMatchGroup &g, pg::PgParams &params)
{
    // IS NOT DISTINCT FROM lets a group with a Null title find its lines, which "=" would not. The
    // test for a Null id leaves out lines matched since the groups were read.
    QString w = titles ? QStringLiteral("tors = 'T' AND idtitre IS NULL AND title IS NOT DISTINCT FROM :k0::text")
                       : QStringLiteral("tors = 'S' AND idsupport IS NULL AND releasetitle IS NOT DISTINCT FROM :k0::text");
    params.set(QStringLiteral("k0"), titles ? g.title : g.releasetitle);
    const QStringList values = titles ? TitleValues(g) : ReleaseValues(g);
    for (int i = 0; i < values.size(); ++i) {
        const char *col = titles ? kTitleKeys[i] : kReleaseKeys[i];
        // The keys are numbered from 1 because k0 is the title: for a release, k1 is the artists
        // and k3 the UPC.
        w += QStringLiteral(" AND coalesce(%1, '') = :k%2").arg(QLatin1String(col)).arg(i + 1);
        params.set(QStringLiteral("k%1").arg(i + 1), values[i]);
    }
    return w;
}

} // namespace

// The eight columns are the ones GroupWhere compares, with Null treated the same way. Change both
// together, or a group would find no lines or take those of another.
QList<TMatchGroup> TMatchSales::ReleaseGroups()
{
    const pg::PgResult r = m_conn.exec(
        QStringLiteral("SELECT DISTINCT releasetitle, coalesce(releaseartists, ''), coalesce(label, ''), coalesce(upc, ''), "
                       "coalesce(rcode1, ''), coalesce(rcode1type, ''), coalesce(rcode2, ''), coalesce(rcode2type, '') "
                       "FROM ventes WHERE idimport = :idimport AND tors = 'S' AND idsupport IS NULL "
                       "ORDER BY 1 NULLS LAST, 2, 3, 4, 5, 6, 7, 8"),
        {{QStringLiteral("idimport"), m_idImport}});
    QList<TMatchGroup> groups;
    for (int i = 0; i < r.rowCount(); ++i) {
        TMatchGroup g;
        // Read as a variant, not as text, so that a Null title stays different from an empty one
        // when GroupWhere compares it.
        g.releasetitle = r.value(i, 0);
        g.artists = r.text(i, 1);
        g.label = r.text(i, 2);
        g.upc = r.text(i, 3);
        g.rcode1 = r.text(i, 4);
        g.rcode1type = r.text(i, 5);
        g.rcode2 = r.text(i, 6);
        g.rcode2type = r.text(i, 7);
        groups.append(g);
    }
    return groups;
}

QList<TMatchGroup> TMatchSales::TitleGroups()
{
    // Grouped on the columns a group's lines are compared on; the release title is only shown.
    const pg::PgResult r = m_conn.exec(
        QStringLiteral("SELECT title, coalesce(artists, ''), coalesce(label, ''), coalesce(upc, ''), coalesce(isrc, ''), "
                       "coalesce(tcode1, ''), coalesce(tcode1type, ''), min(releasetitle) "
                       "FROM ventes WHERE idimport = :idimport AND tors = 'T' AND idtitre IS NULL "
                       "GROUP BY 1, 2, 3, 4, 5, 6, 7 ORDER BY 1 NULLS LAST, 2, 3, 4, 5, 6, 7"),
        {{QStringLiteral("idimport"), m_idImport}});
    QList<TMatchGroup> groups;
    for (int i = 0; i < r.rowCount(); ++i) {
        TMatchGroup g;
        g.title = r.value(i, 0);
        g.artists = r.text(i, 1);
        g.label = r.text(i, 2);
        g.upc = r.text(i, 3);
        g.isrc = r.text(i, 4);
        g.tcode1 = r.text(i, 5);
        g.tcode1type = r.text(i, 6);
        // Lines of one title group may come from several releases; min picks one of their names to
        // display.
        g.releasetitle = r.value(i, 7);
        groups.append(g);
    }
    return groups;
}

bool TMatchSales::groupHasLines(bool titles, const TMatchGroup &g)
{
    pg::PgParams params{{QStringLiteral("idimport"), m_idImport}};
    // GroupWhere also adds its k parameters to params, so it has to run before the query is sent.
    const QString where = GroupWhere(titles, g, params);
    return m_conn.selectValue(QStringLiteral("SELECT EXISTS (SELECT 1 FROM ventes WHERE idimport = :idimport AND %1)").arg(where), params)
        .toBool();
}

// Links all still unmatched lines of the group to the release or title and returns how many
// changed. An idcode of 0 or less is stored as Null: the lines are then linked without a code, and
// UndoMatch cannot reach them.
int TMatchSales::applyGroup(bool titles, const TMatchGroup &g, int id, int idcode)
{
    pg::PgParams params{{QStringLiteral("idimport"), m_idImport},
                        {QStringLiteral("id"), id},
                        {QStringLiteral("idcode"), idcode > 0 ? QVariant(idcode) : QVariant()}};
    const QString where = GroupWhere(titles, g, params);
    return int(m_conn
                   .exec(QStringLiteral("UPDATE ventes SET %1 = :id, idcode = :idcode::integer WHERE idimport = :idimport AND %2")
                             .arg(titles ? QStringLiteral("idtitre") : QStringLiteral("idsupport"), where),
                         params)
                   .affectedRows());
}

// Inserts a title or a release from the group's texts and returns its new id. The caller holds the
// transaction, so the row disappears again if recording the codes or updating the lines fails.
int TMatchSales::createFor(bool titles, const TMatchGroup &g)
{
    if (titles)
        return m_conn
            .selectValue(QStringLiteral("INSERT INTO titres (nom, interprete, label, idimport, upc, isrc) "
                                        "VALUES (:nom, :interprete, :label, :idimport, :upc, :isrc) RETURNING idtitre"),
                         {{QStringLiteral("nom"), NullIfEmpty(Text(g.title))},
                          {QStringLiteral("interprete"), NullIfEmpty(g.artists)},
                          {QStringLiteral("label"), NullIfEmpty(g.label)},
                          {QStringLiteral("idimport"), m_idImport},
                          {QStringLiteral("upc"), NullIfEmpty(g.upc)},
                          {QStringLiteral("isrc"), NullIfEmpty(g.isrc)}})
            .toInt();
    // supports.ref is narrower than the dealer's codes.
    const QString ref = g.rcode1type == QLatin1String("REF") ? g.rcode1.left(40) : QString();
    // Only a first code of type REF fills ref, cut to 40 characters; ReleaseCodeList still passes
    // on the full code.
    return m_conn
        .selectValue(QStringLiteral("INSERT INTO supports (nom, interprete, label, idimport, codeean, ref) "
                                    "VALUES (:nom, :interprete, :label, :idimport, :codeean, :ref) RETURNING idsupport"),
                     {{QStringLiteral("nom"), NullIfEmpty(Text(g.releasetitle))},
                      {QStringLiteral("interprete"), NullIfEmpty(g.artists)},
                      {QStringLiteral("label"), NullIfEmpty(g.label)},
                      {QStringLiteral("idimport"), m_idImport},
                      {QStringLiteral("codeean"), NullIfEmpty(g.upc)},
                      {QStringLiteral("ref"), NullIfEmpty(ref)}})
        .toInt();
}

// The loop behind both manual matchings. Each group is accepted, created, skipped or ends the run,
// and each accepted or created group is committed by itself, so stopping or failing later keeps
// the work already done.
TManualMatchResult TMatchSales::matchManually(bool titles, bool createAll, IMatchIdentify &identify, IMatchCodes &codes)
{
    TManualMatchResult res;
    res.titles = titles;
    // The automatic rules run first so that the groups read next hold only what they could not
    // settle.
    res.automatic = titles ? MatchTitles() : MatchReleases();
    const QList<TMatchGroup> groups = titles ? TitleGroups() : ReleaseGroups();
    res.groups = int(groups.size());
    for (int i = 0; i < groups.size(); ++i) {
        const TMatchGroup &g = groups[i];
        // Lines matched meanwhile (another window) leave nothing to ask for.
        if (groupHasLines(titles, g)) {
            // With createAll this preset answer stands and no question is asked, though progress
            // is still reported and can stop the run.
            TIdentifyAnswer a{TIdentifyAnswer::Create, 0};
            if (!createAll)
                a = titles ? identify.askTitle(g, i + 1, res.groups) : identify.askRelease(g, i + 1, res.groups, m_signature);
            // The group being asked about is not counted as done, and its lines stay unmatched.
            if (a.kind == TIdentifyAnswer::Stop) {
                res.stopped = true;
                break;
            }
            if (a.kind == TIdentifyAnswer::Accept || a.kind == TIdentifyAnswer::Create) {
                const bool create = a.kind == TIdentifyAnswer::Create;
                // Opened only after the answer, so no transaction stays open while the user is
                // thinking. It ties together the new row, its codes and the lines.
                pg::PgTransaction tx(m_conn);
                const int id = create ? createFor(titles, g) : a.id;
                int idcode;
                // The codes are recorded before the lines are updated because applyGroup stores
                // the returned idcode on them.
                if (titles)
                    idcode = codes.addCodesForTitre(id, m_idImport, m_signature, Text(g.title), g.artists,
                                                    create ? TitleCodeListCreated(g) : TitleCodeListChosen(g, m_isrcIsUnique));
                else
                    idcode = codes.addCodesForSupport(id, m_idImport, m_signature, Text(g.releasetitle), g.artists,
                                                      ReleaseCodeList(g));
                applyGroup(titles, g, id, idcode);
                tx.commit();
                // Counted after the commit, so a group that was rolled back is not reported as
                // created.
                if (create)
                    ++res.created;
            }
        }
        // Skipped groups, and groups emptied in the meantime, count as done too.
        res.done = i + 1;
        // A true result asks to stop; after the last group it still marks the run as stopped.
        if (identify.progress(res.done, res.groups)) {
            res.stopped = true;
            break;
        }
    }
    // Also reached after a stop, so the remaining count includes the groups handled before it.
    if (titles)
        countTitles();
    else
        countReleases();
    return res;
}

TManualMatchResult TMatchSales::MatchReleasesManually(bool createAll, IMatchIdentify &identify, IMatchCodes &codes)
{
    return matchManually(false, createAll, identify, codes);
}

TManualMatchResult TMatchSales::MatchTitlesManually(bool createAll, IMatchIdentify &identify, IMatchCodes &codes)
{
    return matchManually(true, createAll, identify, codes);
}
