/*
 * Turns the records a reader hands over into rows of titres, supports and titresupport, reusing a
 * row whenever one of its codes is already known. Each record is looked up in hash tables filled
 * at the start of the run; a miss inserts a row, a hit may complete its empty fields, and both
 * paths then register the codes not seen before. The tables are updated along with the database,
 * so a later record of the same file finds what an earlier one created. A run must begin before
 * any record is sent, and every way out of it goes through release(), which empties the tables but
 * keeps the counters for the closing notice.
 */
#include "imports/CatalogueImport.h"

#include "imports/CatalogueReaders.h"
#include "platform/messages/Messages.h"
#include "platform/pg/PgConnection.h"
#include "platform/text/Wtool32.h"

namespace {

const QString kUpc = QStringLiteral("UPC"), kRef = QStringLiteral("REF"), kIdol = QStringLiteral("IDOL_ID");

// The control character U+001F keeps type and code apart, so a UPC and a REF with the same digits
// stay two entries of one table. The tables are filled and searched through this function, and
// both sides must go on using it.
QString sKey(const QString &codetype, const QString &code)
{
    return codetype + QChar(0x1f) + code;
}

// Invalid, null and zero-length values count as empty; a text of blanks does not, and neither does
// the number 0, whose text is "0".
bool isEmptyValue(const QVariant &v)
{
    return !v.isValid() || v.isNull() || v.toString().isEmpty();
}

// Empty text travels as '' (the columns keep what the readers give, never a null for an empty text).
QVariant text(const QString &s)
{
    return s.isNull() ? QVariant(QStringLiteral("")) : QVariant(s);
}

// Packs the title id in the upper 32 bits and the release id in the lower 32: title 3 with release
// 7 gives 3 * 4294967296 + 7 = 12884901895. The quint32 cast stops a negative release id from
// spreading its sign bits over the title half.
qint64 linkKey(int idtitre, int idsupport)
{
    return (qint64(idtitre) << 32) | quint32(idsupport);
}

// First row of a code wins, as a look-up in a table filled in idcode order.
void fill(QHash<QString, int> &into, const pg::PgResult &r, bool withType)
{
    into.reserve(r.rowCount());
    for (int i = 0; i < r.rowCount(); ++i) {
        // With a type, the query must supply it as the third column, after the code and the id.
        const QString key = withType ? sKey(r.text(i, 2), r.text(i, 0)) : r.text(i, 0);
        if (!into.contains(key))
            into.insert(key, r.value(i, 1).toInt());
    }
}

} // namespace

// A comma separates the pairs of a list and a colon separates type from code, so both are escaped
// inside the code. Type REF with code "A,1:2" gives "REF:A\,1\:2". The type itself is written as
// it stands.
QString CodePair(const QString &codetype, const QString &code)
{
    QString c = code;
    c.replace(u',', QStringLiteral("\\,")).replace(u':', QStringLiteral("\\:"));
    return codetype + u':' + c;
}

int InsertCatalogueImportRow(pg::PgConnection &connection, const QString &subtype, const QString &fileName)
{
    return connection
        .selectValue(QStringLiteral("INSERT INTO imports (type, subtype, filename, dateimport) "
                                    "VALUES ('CATALOGUE', :subtype, :filename, now()) RETURNING idimport"),
                     {{QStringLiteral("subtype"), subtype}, {QStringLiteral("filename"), text(fileName)}})
        .toInt();
}

TCatalogueImport::TCatalogueImport(pg::PgConnection &connection, ICodeRegistry &codes)
    : m_conn(connection), m_codes(codes)
{
}

QString TCatalogueImport::noticeText() const
{
    return QStringLiteral("Import terminé, titres : %1 nouveau(x), %2 mis à jour\r\nsupports : %3 nouveau(x), %4 mis à jour")
        .arg(m_nbtnew)
        .arg(m_nbtupd)
        .arg(m_nbsnew)
        .arg(m_nbsupd);
}

// This and the two progress methods below do nothing when the window has set no hook, so a run
// works without any window.
void TCatalogueImport::log(const QString &line)
{
    if (onLog)
        onLog(line);
}

void TCatalogueImport::progressMax(int max)
{
    if (onProgressMax)
        onProgressMax(max);
}

void TCatalogueImport::progress(int position, int count)
{
    if (onProgress)
        onProgress(position, count);
}

// Reads the tables in full, so that a record later costs no SELECT here. The order matters at the
// end: the imports row is inserted last, so a failure in an earlier read leaves no imports row
// behind.
void TCatalogueImport::load(const QString &subtype)
{
    const bool idol = subtype == QLatin1String("IDOL");
    pg::PgResult r = m_conn.exec(QStringLiteral("SELECT idtitre, nom, interprete, version, label FROM titres"));
    m_titles.reserve(r.rowCount());
    for (int i = 0; i < r.rowCount(); ++i)
        m_titles.insert(r.value(i, 0).toInt(), {r.value(i, 1), r.value(i, 2), r.value(i, 3), r.value(i, 4)});
    fill(m_codesT, m_conn.exec(QStringLiteral("SELECT code, idtitre FROM codes WHERE codetype='UPC+ISRC' "
                                              "AND idtitre IS NOT NULL AND code IS NOT NULL ORDER BY idcode")),
         false);
    // The IDOL identifiers are read for that subtype only; for the others this table starts the
    // run empty.
    if (idol) {
        m_otherCodeTypeT = kIdol;
        fill(m_codesT2, m_conn.exec(QStringLiteral("SELECT code, idtitre FROM codes WHERE codetype=:t "
                                                   "AND idtitre IS NOT NULL AND code IS NOT NULL ORDER BY idcode"),
                                    {{QStringLiteral("t"), kIdol}}),
             false);
    }
    // UPC and REF codes of releases share one table, so the code type is read too and becomes part
    // of the key.
    fill(m_codesS, m_conn.exec(QStringLiteral("SELECT code, idsupport, codetype FROM codes WHERE codetype IN ('UPC','REF') "
                                              "AND idsupport IS NOT NULL AND code IS NOT NULL ORDER BY idcode")),
         true);
    if (idol) {
        m_otherCodeTypeS = kIdol;
        fill(m_codesS2, m_conn.exec(QStringLiteral("SELECT code, idsupport FROM codes WHERE codetype=:t "
                                                   "AND idsupport IS NOT NULL AND code IS NOT NULL ORDER BY idcode"),
                                    {{QStringLiteral("t"), kIdol}}),
             false);
    }
    // Set before the two calls, not after: if one of them throws, release() still undoes the
    // synchronisation.
    m_synced = true;
    m_codes.SyncCodesForTitles();
    m_codes.SyncCodesForReleases();
    r = m_conn.exec(QStringLiteral("SELECT idsupport, nom, label, interprete, nbtitres FROM supports"));
    m_releases.reserve(r.rowCount());
    for (int i = 0; i < r.rowCount(); ++i)
        m_releases.insert(r.value(i, 0).toInt(), {r.value(i, 1), r.value(i, 2), r.value(i, 3), r.value(i, 4)});
    r = m_conn.exec(QStringLiteral("SELECT idtitre, idsupport FROM titresupport WHERE idtitre IS NOT NULL AND idsupport IS NOT NULL"));
    m_links.reserve(r.rowCount());
    for (int i = 0; i < r.rowCount(); ++i)
        m_links.insert(linkKey(r.value(i, 0).toInt(), r.value(i, 1).toInt()));
    m_idimport = InsertCatalogueImportRow(m_conn, subtype, m_fileName);
}

// Resets the counters and flags but not the tables, which the release() of the previous run has
// left empty. The interruption flag is cleared here too, so an interrupt() made before the start
// has no effect on the run.
void TCatalogueImport::BeginCatalogueImport(const QString &subtype)
{
    m_nbtnew = m_nbtupd = m_nbsnew = m_nbsupd = 0;
    m_otherCodeTypeS.clear();
    m_otherCodeTypeT.clear();
    m_interrupt = false;
    m_idimport = 0;
    m_running = true;
    if (onRunning)
        onRunning(true);
    try {
        load(subtype);
    } catch (...) {
        // A failed start is closed here, since the run never got going: the window hears
        // onRunning(false) and the tables are emptied before the error travels on. No notice is
        // sent.
        release();
        throw;
    }
}

// The common exit of a failed start, a normal end and an abandoned run. Being noexcept, it needs
// registry Unsync calls that do not throw; only the window's hook is guarded. The m_synced flag
// makes a second call skip the Unsync step. The counters and m_idimport are left alone because the
// notice is built afterwards.
void TCatalogueImport::release() noexcept
{
    // Emptying never fails; the tables of a run never outlive it.
    if (m_synced) {
        m_codes.UnsyncCodesForTitles();
        m_codes.UnsyncCodesForReleases();
        m_synced = false;
    }
    m_codesT.clear();
    m_codesT2.clear();
    m_codesS.clear();
    m_codesS2.clear();
    m_releases.clear();
    m_titles.clear();
    m_links.clear();
    m_running = false;
    if (onRunning) {
        try {
            onRunning(false);
        } catch (...) {
            // The window's own state change; the run's end must go on.
        }
    }
}

// The run is released first, so the window is already out of its running state when the notice
// reaches it.
void TCatalogueImport::EndCatalogueImport()
{
    release();
    if (onNotice)
        onNotice(QStringLiteral("Import titres Believe/IDOL"), noticeText());
}

// Called on the way out of an error, so nothing may be thrown from here. The journal gets the
// reason and then the counts reached so far, but no notice is sent.
void TCatalogueImport::AbandonCatalogueImport(const QString &reason) noexcept
{
    release();
    try {
        log(QStringLiteral("Import arrêté par une erreur : ") + reason);
        log(noticeText());
    } catch (...) {
        // The journal is the window's memo; the error itself reaches the user anyway.
    }
}

// Returns the idsupport of the release, or 0 when a code leads to a release that is not in the
// run's table. The codes are tried from the strongest to the weakest, then the row is completed or
// inserted, and the codes are registered last because they need the id.
int TCatalogueImport::FindOrCreateRelease(const QString &signature, const QString &upcIn, const QString &upc2In,
                                          const QString &otherCode, const QString &nameIn, const QString &artistIn,
                                          const QString &labelIn, const QString &ref, int trackCount)
{
    const QString upc = upcIn.trimmed();
    QString upc2 = upc2In.trimmed();
    if (upc2.isEmpty())
        upc2 = upc;
    // Quotes come off before the cut, so they take no room in the 200 or 40 characters kept.
    const QString name = UnquoteTrim(nameIn).left(200);
    const QString label = UnquoteTrim(labelIn);
    const QString artist = UnquoteTrim(artistIn).left(40);

    int id = 0;
    // Does nothing once an id is found, so the order of the calls below is the order of priority:
    // UPC, second UPC, reference, other code. When two codes point to different releases, the
    // earlier one decides.
    const auto find = [&](const QHash<QString, int> &table, const QString &key) {
        if (id == 0) {
            const auto it = table.constFind(key);
            if (it != table.cend())
                id = it.value();
        }
    };
    if (!upc.isEmpty())
        find(m_codesS, sKey(kUpc, upc));
    if (!upc2.isEmpty() && upc2 != upc)
        find(m_codesS, sKey(kUpc, upc2));
    if (!ref.isEmpty())
        find(m_codesS, sKey(kRef, ref));
    if (!otherCode.isEmpty())
        find(m_codesS2, otherCode);

    if (id != 0) {
        const auto row = m_releases.find(id);
        // The code tables and the release table are read by separate queries, so a code can name a
        // release the run does not hold. It is neither completed nor created again, and the 0
        // makes LinkReleaseAndTitle skip the record.
        if (row == m_releases.end()) {
            log(QStringLiteral("idsupport %1 non trouvé").arg(id));
            return 0;
        }
        if (m_update) {
            bool changed = false;
            // Fills gaps only: a field that holds text is never replaced, and an empty new value
            // does not count as a change. A second run of the same file therefore finds nothing to
            // update here.
            const auto take = [&changed](QVariant &field, const QString &value) {
                if (isEmptyValue(field) && !value.isEmpty()) {
                    field = value;
                    changed = true;
                }
            };
            take(row->nom, name);
            take(row->label, label);
            take(row->interprete, artist);
            // A negative count means that the format gives none, as with IDOL. A stored 0 is a
            // value and stays.
            if (VarIsNull(row->nbtitres) && trackCount >= 0) {
                row->nbtitres = trackCount;
                changed = true;
            }
            // One statement writes the four columns, and the release counts once however many
            // fields were filled.
            if (changed) {
                m_conn.exec(QStringLiteral("UPDATE supports SET nom=:nom, label=:label, interprete=:interprete, "
                                           "nbtitres=:nbtitres WHERE idsupport=:id"),
                            {{QStringLiteral("nom"), row->nom}, {QStringLiteral("label"), row->label},
                             {QStringLiteral("interprete"), row->interprete},
                             {QStringLiteral("nbtitres"), row->nbtitres}, {QStringLiteral("id"), id}});
                ++m_nbsupd;
            }
        }
    } else {
        // An unknown track count and an empty reference are stored as null, while the other empty
        // texts go in as ''.
        const QVariant tracks = trackCount >= 0 ? QVariant(trackCount) : QVariant();
        const QVariant refValue = ref.isEmpty() ? QVariant() : QVariant(ref);
        id = m_conn
                 .selectValue(QStringLiteral("INSERT INTO supports (idimport, nom, codeean, label, interprete, nbtitres, ref) "
                                             "VALUES (:idimport, :nom, :codeean, :label, :interprete, :nbtitres, :ref) "
                                             "RETURNING idsupport"),
                              {{QStringLiteral("idimport"), m_idimport}, {QStringLiteral("nom"), text(name)},
                               {QStringLiteral("codeean"), text(upc)}, {QStringLiteral("label"), text(label)},
                               {QStringLiteral("interprete"), text(artist)}, {QStringLiteral("nbtitres"), tracks},
                               {QStringLiteral("ref"), refValue}})
                 .toInt();
        ++m_nbsnew;
        // Later tracks of the same release find its id through the codes and then look for its row
        // here. Without this entry they would be logged as not found and get 0.
        m_releases.insert(id, {text(name), text(label), text(artist), tracks});
    }
    // Done for a found release as well: if it was found by its UPC and the record also brings a
    // new reference, that reference now leads to it too.
    registerReleaseCodes(id, signature, upc, upc2, ref, otherCode);
    return id;
}

// Gives the release those codes that no release holds yet. A code already in the table stays with
// its first owner, and only the new ones go to the registry.
void TCatalogueImport::registerReleaseCodes(int idsupport, const QString &signature, const QString &upc,
                                            const QString &upc2, const QString &ref, const QString &otherCode)
{
    QStringList pairs;
    const auto add = [&](QHash<QString, int> &table, const QString &key, const QString &type, const QString &code) {
        if (!table.contains(key)) {
            table.insert(key, idsupport);
            pairs << CodePair(type, code);
        }
    };
    if (!upc.isEmpty())
        add(m_codesS, sKey(kUpc, upc), kUpc, upc);
    if (!upc2.isEmpty() && upc2 != upc)
        add(m_codesS, sKey(kUpc, upc2), kUpc, upc2);
    if (!ref.isEmpty())
        add(m_codesS, sKey(kRef, ref), kRef, ref);
    if (!otherCode.isEmpty())
        add(m_codesS2, otherCode, m_otherCodeTypeS, otherCode);
    // An empty list would register a "T+A" row on the first run that finds nothing new, so a second
    // run of the same file would not leave the codes as they were.
    if (pairs.isEmpty())
        return;
    // Both callers' paths have put the row in the table, so operator[] does not create a blank
    // one. The names sent are those of the row as it now stands, after any completion.
    const Release &r = m_releases[idsupport];
    m_codes.AddCodesForSupport(idsupport, m_idimport, signature, r.nom.toString(), r.interprete.toString(),
                               pairs.join(u','));
}

// Works as FindOrCreateRelease does, but a title is known by the pair of a UPC and an ISRC, so the
// same recording on two releases with different UPCs gives two titles. Returns the idtitre, or 0
// when a code names a title absent from the run's table.
int TCatalogueImport::FindOrCreateTitle(const QString &signature, const QString &isrc, const QString &isrc2In,
                                        const QString &upc, const QString &upc2In, const QString &otherCode,
                                        const QString &titleIn, const QString &artistIn, const QString &labelIn,
                                        const QString &versionIn)
{
    // A missing second code falls back on the first; the comparisons below then add no duplicate
    // key.
    const QString upc2 = upc2In.isEmpty() ? upc : upc2In;
    const QString isrc2 = isrc2In.isEmpty() ? isrc : isrc2In;
    const QString title = UnquoteTrim(titleIn).left(200);
    const QString label = UnquoteTrim(labelIn);
    const QString artist = UnquoteTrim(artistIn).left(200);
    const QString version = UnquoteTrim(versionIn);

    // A key is made only with an ISRC: without one, every ISRC-less track of a release would share
    // the key "UPC+" and distinct recordings would fold into one title.
    QStringList keys;
    // With UPCs 111 and 222 and ISRCs A and B the keys are 111+A, 222+A, 111+B and 222+B, in that
    // order. When both second codes equal the first ones, only 111+A is made.
    if (!isrc.isEmpty())
        keys << upc + u'+' + isrc;
    if (upc2 != upc && !isrc.isEmpty())
        keys << upc2 + u'+' + isrc;
    if (isrc2 != isrc && !isrc2.isEmpty())
        keys << upc + u'+' + isrc2;
    if (upc2 != upc && isrc2 != isrc && !isrc2.isEmpty())
        keys << upc2 + u'+' + isrc2;

    int id = 0;
    // The first key that is known decides, so the main UPC with the main ISRC outranks the other
    // combinations.
    for (const QString &k : keys) {
        const auto it = m_codesT.constFind(k);
        if (it != m_codesT.cend()) {
            id = it.value();
            break;
        }
    }
    // The supplier's own identifier is a last resort, and the only way to find a title that has no
    // ISRC.
    if (id == 0 && !otherCode.isEmpty()) {
        const auto it = m_codesT2.constFind(otherCode);
        if (it != m_codesT2.cend())
            id = it.value();
    }

    if (id != 0) {
        const auto row = m_titles.find(id);
        if (row == m_titles.end()) {
            log(QStringLiteral("idtitre %1 non trouvé").arg(id));
            return 0;
        }
        if (m_update) {
            bool taken = false;
            const auto take = [&taken](QVariant &field, bool empty, const QString &value) {
                if (empty) {
                    field = text(value);
                    taken = true;
                }
            };
            // A name made only of blanks counts as missing; the other three fields count as filled
            // as soon as they hold a character, even a blank.
            take(row->nom, row->nom.toString().trimmed().isEmpty(), title);
            take(row->interprete, isEmptyValue(row->interprete), artist);
            take(row->version, isEmptyValue(row->version), version);
            take(row->label, isEmptyValue(row->label), label);
            if (taken) {
                m_conn.exec(QStringLiteral("UPDATE titres SET nom=:nom, interprete=:interprete, version=:version, "
                                           "label=:label WHERE idtitre=:id"),
                            {{QStringLiteral("nom"), row->nom}, {QStringLiteral("interprete"), row->interprete},
                             {QStringLiteral("version"), row->version}, {QStringLiteral("label"), row->label},
                             {QStringLiteral("id"), id}});
                ++m_nbtupd;
            }
        }
    } else {
        // The row keeps the main ISRC and UPC only; the second ones live in the registered codes.
        id = m_conn
                 .selectValue(QStringLiteral("INSERT INTO titres (nom, isrc, interprete, version, label, upc, idimport) "
                                             "VALUES (:nom, :isrc, :interprete, :version, :label, :upc, :idimport) "
                                             "RETURNING idtitre"),
                              {{QStringLiteral("nom"), text(title)}, {QStringLiteral("isrc"), text(isrc)},
                               {QStringLiteral("interprete"), text(artist)}, {QStringLiteral("version"), text(version)},
                               {QStringLiteral("label"), text(label)}, {QStringLiteral("upc"), text(upc)},
                               {QStringLiteral("idimport"), m_idimport}})
                 .toInt();
        ++m_nbtnew;
        m_titles.insert(id, {text(title), text(artist), text(version), text(label)});
    }
    registerTitleCodes(id, signature, isrc, isrc2, keys, otherCode);
    return id;
}

// Plain ISRC pairs are sent at each call, since the run has no table of them to compare with; the
// UPC+ISRC keys and the other code are sent only when new to the run.
void TCatalogueImport::registerTitleCodes(int idtitre, const QString &signature, const QString &isrc,
                                          const QString &isrc2, const QStringList &keys, const QString &otherCode)
{
    QStringList pairs;
    if (!isrc.isEmpty())
        pairs << CodePair(QStringLiteral("ISRC"), isrc);
    if (!isrc2.isEmpty() && isrc2 != isrc) // the same pair again would only be found again
        pairs << CodePair(QStringLiteral("ISRC"), isrc2);
    for (const QString &k : keys) {
        if (!m_codesT.contains(k)) {
            m_codesT.insert(k, idtitre);
            pairs << CodePair(QStringLiteral("UPC+ISRC"), k);
        }
    }
    if (!otherCode.isEmpty() && !m_codesT2.contains(otherCode)) {
        m_codesT2.insert(otherCode, idtitre);
        pairs << CodePair(m_otherCodeTypeT, otherCode);
    }
    // Happens only for a title without any ISRC whose other code is missing or already known.
    if (pairs.isEmpty())
        return; // as for releases
    const Title &t = m_titles[idtitre];
    m_codes.AddCodesForTitre(idtitre, m_idimport, signature, t.nom.toString(), t.interprete.toString(),
                             pairs.join(u','));
}

// Writes a pair once, however often the file repeats it. An id of 0 means that a record was left
// out or not found, and the readers rely on it being ignored here. The key takes the title first,
// the reverse of the parameters.
void TCatalogueImport::LinkReleaseAndTitle(int idsupport, int idtitre)
{
    if (idsupport <= 0 || idtitre <= 0)
        return;
    const qint64 key = linkKey(idtitre, idsupport);
    if (m_links.contains(key))
        return;
    try {
        m_conn.exec(QStringLiteral("INSERT INTO titresupport (idtitre, idsupport) VALUES (:idtitre, :idsupport)"),
                    {{QStringLiteral("idtitre"), idtitre}, {QStringLiteral("idsupport"), idsupport}});
    } catch (const std::exception &e) {
        // The two ids are known only here, so the message is shown at once; the error then goes on
        // to the reader, which stops the run.
        ui::ShowError(QString::asprintf("LinkReleaseAndTitle: idrelease=%d, idtitle=%d : ", idsupport, idtitre)
                      + tarsel::errorText(e));
        throw;
    }
    // Noted only after the insert has succeeded, so the set never holds a link the database
    // refused.
    m_links.insert(key);
}
