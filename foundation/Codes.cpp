/*
 * Finds or adds rows of the table codes for titles and releases, and maintains that table and
 * castings. A code list is split into entries, and each entry is looked up before it is inserted,
 * so repeating a call gives back the existing idcode. The look-up uses a hash filled by the Sync
 * methods when the cache is in use, otherwise a SELECT; both must apply the same matching rule.
 * The last two routines work directly on a connection and leave the hashes alone.
 */
#include "foundation/Codes.h"

#include "foundation/DataModule.h"
#include "platform/messages/Messages.h"
#include "platform/pg/PgConnection.h"
#include "platform/text/Wtool32.h"

namespace {

constexpr int MaxEntries = 50;

// Empty text travels as '' (a null would never compare equal to a stored provider).
QVariant text(const QString &s)
{
    return s.isNull() ? QVariant(QStringLiteral("")) : QVariant(s);
}

} // namespace

// Title and release keys share this type: a title key has withProvider false and an empty
// provider, so those two parts add nothing to tell titles apart.
size_t qHash(const TCodes::Key &k, size_t seed) noexcept
{
    return qHashMulti(seed, k.id, k.codetype, k.code, k.withProvider, k.provider);
}

// An empty list still yields one entry, "T+A" with an empty text. Otherwise "UPC:123,REF:A9"
// yields UPC with 123 and REF with A9, in that order. The first entry that comes back empty ends
// the list, and nothing past MaxEntries is read.
QList<TCodeEntry> ParseCodeList(const QString &codes)
{
    QList<TCodeEntry> entries;
    if (codes.isEmpty()) {
        entries.append({QStringLiteral("T+A"), QStringLiteral("")});
        return entries;
    }
    for (int i = 1; i <= MaxEntries; ++i) {
        const QString entry = GetEscapedField(codes, i, u',');
        if (entry.isEmpty())
            break;
        // A further ":" and what follows are dropped, unless escaped.
        entries.append({GetEscapedField(entry, 1, u':'), GetEscapedField(entry, 2, u':')});
    }
    return entries;
}

TCodes::TCodes(pg::PgConnection &connection, QObject *parent) : QObject(parent), m_conn(connection)
{
    // CodesOf finds the object by this name; the two must stay the same, or each call there would
    // create another object with empty caches.
    setObjectName(QStringLiteral("TCodes"));
}

// For these two types a release's code is the same code whoever provides it. SyncCodesForReleases
// repeats the pair in its SQL, so a change here must be made there as well.
bool TCodes::providerIgnored(const QString &codetype)
{
    return codetype == QLatin1String("UPC") || codetype == QLatin1String("REF");
}

// The column name serves twice, as the column and as the parameter's name; the values themselves
// travel as bound parameters. RETURNING hands back the new row's idcode without a second query.
int TCodes::insertCode(const QString &idColumn, int id, const QVariant &idimport, const QString &sig,
                       const QString &titre, const QString &artiste, const TCodeEntry &e)
{
    // idColumn is "idtitre" or "idsupport", never outside input.
    return m_conn
        .selectValue(QStringLiteral("INSERT INTO codes (%1,idimport,codetype,code,provider,title,artist) "
                                    "VALUES (:%1, :idimport, :codetype,:code, :sig, :titre, :interprete) "
                                    "RETURNING idcode ")
                         .arg(idColumn),
                     {{idColumn, id}, {QStringLiteral("idimport"), idimport},
                      {QStringLiteral("codetype"), text(e.codetype)}, {QStringLiteral("code"), text(e.code)},
                      {QStringLiteral("sig"), text(sig)}, {QStringLiteral("titre"), text(titre)},
                      {QStringLiteral("interprete"), text(artiste)}})
        .toInt();
}

// The provider is not compared for titles: the same type and code under another signature returns
// the existing row, whose provider, title and artist stay as they were.
int TCodes::addTitleEntry(int idtitre, const QVariant &idimport, const QString &sig, const QString &titre,
                          const QString &artiste, const TCodeEntry &e)
{
    const Key key{idtitre, e.codetype, e.code, false, QString()};
    const bool cached = titlesCacheInUse();
    if (cached) {
        const auto it = m_titles.constFind(key);
        if (it != m_titles.cend())
            return it.value();
    } else {
        const QVariant found = m_conn.selectValue(
            QStringLiteral("SELECT idcode FROM codes WHERE idtitre=:idtitre AND codetype=:codetype AND code=:code LIMIT 1"),
            {{QStringLiteral("idtitre"), idtitre}, {QStringLiteral("codetype"), text(e.codetype)},
             {QStringLiteral("code"), text(e.code)}});
        if (found.isValid() && !found.isNull())
            return found.toInt();
    }
    const int id = insertCode(QStringLiteral("idtitre"), idtitre, idimport, sig, titre, artiste, e);
    // Without this, a list naming the same code twice would insert it twice while the cache is in
    // use.
    if (cached)
        m_titles.insert(key, id);
    return id;
}

int TCodes::addReleaseEntry(int idsupport, const QVariant &idimport, const QString &sig, const QString &titre,
                            const QString &artiste, const TCodeEntry &e)
{
    const bool anyProvider = providerIgnored(e.codetype);
    // Must be built exactly as in SyncCodesForReleases, or loaded rows would not be found and
    // would be inserted again. Under providers "X" and "Y", a "T+A" code makes two keys, a "UPC"
    // code one.
    const Key key{idsupport, e.codetype, e.code, !anyProvider, anyProvider ? QString() : sig};
    const bool cached = releasesCacheInUse();
    if (cached) {
        const auto it = m_releases.constFind(key);
        if (it != m_releases.cend())
            return it.value();
    } else {
        pg::PgParams p{{QStringLiteral("idsupport"), idsupport},
                       {QStringLiteral("codetype"), text(e.codetype)},
                       {QStringLiteral("code"), text(e.code)}};
        QString sql = QStringLiteral("SELECT idcode FROM codes WHERE idsupport=:idsupport AND codetype=:codetype AND code=:code");
        if (!anyProvider) {
            sql += QStringLiteral(" AND provider=:provider");
            p.set(QStringLiteral("provider"), text(sig));
        }
        const QVariant found = m_conn.selectValue(sql + QStringLiteral(" LIMIT 1"), p);
        if (found.isValid() && !found.isNull())
            return found.toInt();
    }
    const int id = insertCode(QStringLiteral("idsupport"), idsupport, idimport, sig, titre, artiste, e);
    if (cached)
        m_releases.insert(key, id);
    return id;
}

// The member pointer add chooses between titles and releases. The texts are cut before the
// look-up, so a 12-character signature is both searched and stored as its first 10 characters.
int TCodes::addCodes(EntryAdder add, int id, int idimport, const QString &signature, const QString &titre,
                     const QString &artiste, const QString &codes)
{
    // An import number below 1 means no import and is stored as null.
    const QVariant imp = idimport < 1 ? QVariant() : QVariant(idimport);
    // The provider column holds 10 characters for titles as for releases.
    const QString sig = signature.left(10), t = titre.left(200), a = artiste.left(200);
    // The result is the idcode of the first entry, though all entries are processed. It stays -1
    // when the list is not empty but its first entry is, as then nothing is parsed.
    int first = -1;
    const QList<TCodeEntry> entries = ParseCodeList(codes);
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const int idcode = (this->*add)(id, imp, sig, t, a, entries[i]);
        if (i == 0)
            first = idcode;
    }
    return first;
}

int TCodes::AddCodesForTitre(int idtitre, int idimport, const QString &signature, const QString &titre,
                             const QString &artiste, const QString &codes)
{
    return addCodes(&TCodes::addTitleEntry, idtitre, idimport, signature, titre, artiste, codes);
}

int TCodes::AddCodesForSupport(int idsupport, int idimport, const QString &signature, const QString &titre,
                               const QString &artiste, const QString &codes)
{
    return addCodes(&TCodes::addReleaseEntry, idsupport, idimport, signature, titre, artiste, codes);
}

// Loads a snapshot: rows that others add or delete later are not noticed until the next call.
// Clearing first means a failing query leaves no stale entries behind.
void TCodes::SyncCodesForTitles()
{
    m_titles.clear();
    const pg::PgResult r = m_conn.exec(QStringLiteral(
        "SELECT idtitre,codetype,code,idcode FROM codes "
        "WHERE idtitre IS NOT NULL and code IS NOT NULL and codetype IS NOT NULL ORDER BY idcode"));
    m_titles.reserve(r.rowCount());
    for (int i = 0; i < r.rowCount(); ++i) {
        const Key key{r.value(i, 0).toInt(), r.text(i, 1), r.text(i, 2), false, QString()};
        // Rows arrive by rising idcode, so among duplicates the lowest idcode is kept.
        if (!m_titles.contains(key)) // the first row of a key wins
            m_titles.insert(key, r.value(i, 3).toInt());
    }
}

void TCodes::UnsyncCodesForTitles()
{
    m_titles.clear();
}

void TCodes::SyncCodesForReleases()
{
    m_releases.clear();
    // Rows without a provider are loaded only for the types that ignore it. For other types the
    // direct SELECT compares provider with "=", which a null does not satisfy, so leaving them out
    // gives the same answer.
    const pg::PgResult r = m_conn.exec(QStringLiteral(
        "SELECT idsupport,codetype,code,provider,idcode FROM codes "
        "WHERE idsupport IS NOT NULL and code IS NOT NULL and codetype IS NOT NULL "
        "AND (codetype IN ('UPC','REF') OR provider IS NOT NULL) ORDER BY idcode"));
    m_releases.reserve(r.rowCount());
    for (int i = 0; i < r.rowCount(); ++i) {
        const QString type = r.text(i, 1);
        const bool anyProvider = providerIgnored(type);
        const Key key{r.value(i, 0).toInt(), type, r.text(i, 2), !anyProvider,
                      anyProvider ? QString() : r.text(i, 3)};
        if (!m_releases.contains(key))
            m_releases.insert(key, r.value(i, 4).toInt());
    }
}

void TCodes::UnsyncCodesForReleases()
{
    m_releases.clear();
}

// Each TDM gets one TCodes, created on first use and owned by it as a child, so callers must not
// delete it. Sharing the object is what lets a cache filled by one caller serve the next.
TCodes &CodesOf(TDM &dm)
{
    if (TCodes *c = dm.findChild<TCodes *>(QStringLiteral("TCodes"), Qt::FindDirectChildrenOnly))
        return *c;
    return *new TCodes(*dm.PgConnection1, &dm);
}

void CleanupDuplicateCodes(pg::PgConnection &connection)
{
    // A row goes when a matching row with a smaller idcode exists: of 4, 7 and 9, only 4 stays.
    // Two null codes count as equal, but a null provider, title or artist matches nothing, so such
    // rows remain.
    connection.exec(QStringLiteral(
        "DELETE FROM codes WHERE idcode IN (   SELECT a.idcode   FROM codes a   JOIN codes b ON "
        "(a.idsupport=b.idsupport OR a.idtitre=b.idtitre) AND a.codetype=b.codetype   AND a.provider=b.provider "
        "AND a.title=b.title AND a.artist=b.artist AND (a.code=b.code OR (a.code IS NULL AND b.code IS NULL))   "
        "WHERE a.idcode>b.idcode ) "));
    ui::MessageDlg(QStringLiteral("Nettoyage effectué"), ui::MsgType::Information, ui::mbOK,
                   QStringLiteral("Nettoyage des codes"));
}

// Rebuilds the computed castings of all releases. Rows whose nbtitres is null or 0 are not
// computed ones and are left as they are.
void RecalculCastings(pg::PgConnection &connection, int /*idsupport*/)
{
    static const QString skipOn = QStringLiteral("SELECT set_config('myvars.skipaudit','TRUE',FALSE); ");
    static const QString skipOff = QStringLiteral("SELECT set_config('myvars.skipaudit','FALSE',FALSE); ");
    try {
        // A savepoint inside the caller's transaction, else a transaction of its own: computed castings
        // are never left deleted without their replacements.
        pg::PgTransaction tx(connection);
        // The last argument FALSE makes the setting last for the session rather than the
        // transaction, so it has to be switched off explicitly on success and on failure.
        connection.exec(skipOn);
        connection.exec(QStringLiteral("delete from castings where coalesce(nbtitres,0)>0; "));
        // A contract's share is the sum of its ratios on the release divided by the release's
        // title count. With 4 titles, two of them at ratio 100, proratan is 200/4 = 50 and
        // nbtitres 2; a ForceNbTitresControlled of 5 gives 200/5 = 40. Joining titresupport leaves
        // only releases with titles, so the divisor is not 0. New rows have nbtitres above 0,
        // which lets the next run delete them.
        connection.exec(QStringLiteral(
            "WITH tras AS (        SELECT idsupport,count(idtitre) AS cnt        FROM titresupport        "
            "GROUP BY idsupport ) insert into castings (idcontrat, idsupport, proratan, proratad, nbtitres) "
            "select idcontrat,idsupport,tot,100,cnt from (        select x.idcontrat, x.idsupport,x.tot,"
            "count(tc2.idtitre) as cnt        from (             select s.idsupport,s.nbtitressup,tc.idcontrat,"
            "sum(tc.ratio)/nbtitressup as tot             from (                  select s2.idsupport                  "
            ",case when coalesce(s2.ForceNbTitresControlled,0)>0 then s2.ForceNbTitresControlled else "
            "COALESCE(tras.cnt,0) end as nbtitressup                  from supports s2                  "
            "LEFT JOIN tras USING(idsupport)             ) as s             join titresupport ts on "
            "ts.idsupport=s.idsupport             join titrecontrat tc on tc.idtitre=ts.idtitre             "
            "group by s.idsupport, tc.idcontrat, nbtitressup        ) as x        join titrecontrat tc2 on "
            "tc2.idcontrat=x.idcontrat        join titresupport ts on ts.idtitre=tc2.idtitre        where "
            "ts.idsupport=x.idsupport        group by x.idcontrat, x.idsupport,tot ) as x2; "));
        connection.exec(skipOff);
        tx.commit();
    } catch (...) {
        // The rollback restored the previous value; the bypass must be off whatever it was.
        try {
            // By now tx is destroyed, so this runs after the rollback; PostgreSQL refuses commands
            // inside a failed transaction. An error here is swallowed so that the caller receives
            // the original one.
            if (connection.isOpen())
                connection.exec(skipOff);
        } catch (...) {
        }
        throw;
    }
}
