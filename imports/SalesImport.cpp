/*
 * Reads sales files through the import engine, stages their lines in tmpventes and then copies
 * them into ventes. PreImport resets the state, runs the engine and receives its callbacks: OnPost
 * buffers each sales line in m_rows, OnReload and OnResave edit buffered lines by serial, and
 * OnProgress keeps the file and sheet rows. The buffer then goes to the server, unwanted zones are
 * deleted, totals are computed and the user's adjustments applied. Rates and adjustments can be
 * changed repeatedly on the staged lines until ValidateImport writes the final rows and drops the
 * staging table. The session lock taken by begin must still be held at that point.
 */
#include "imports/SalesImport.h"

#include "importer/FilterScriptHost.h"
#include "importer/ImpValue.h"
#include "importer/brellImporter.h"
#include "platform/pg/PgConnection.h"
#include "platform/pg/PgCopy.h"

#include <QFileInfo>
#include <QSet>

#include <algorithm>

#include <cmath>
#include <mutex>

namespace {

// Guards gOpen, which the constructor and destructor may touch from different threads.
std::mutex gOpenMutex;
QSet<const pg::PgConnection *> gOpen; // connections with a sales import open in this process

// OnPost takes any earlier date as missing: 1949-12-31 is replaced by the sale date of the
// options, while 1950-01-01 is kept.
const QDate kOldestSaleDate(1950, 1, 1);

// The definitions whose zone field's code type goes into a column of its own.
int CodeTypeColumn(const QString &defName)
{
    if (defName == QLatin1String("rcode1"))
        return scRcode1type;
    if (defName == QLatin1String("rcode2"))
        return scRcode2type;
    if (defName == QLatin1String("rcode3"))
        return scRcode3type;
    if (defName == QLatin1String("tcode1"))
        return scTcode1type;
    // -1 tells OnPost that the definition has no type column, so the code type of its field is not
    // stored.
    return -1;
}

// Null and the empty string count alike, so OnPost fills a title or artist in both cases.
bool IsEmptyText(const QVariant &v)
{
    return impIsNull(v) || v.toString().isEmpty();
}

// The first n code points of a text (varchar widths count characters, not UTF-16 units).
QString LeftCodePoints(const QString &s, int n, bool *cut)
{
    // With n = 2, the text "a", one emoji, "b" takes four UTF-16 units. The emoji's two surrogates
    // count as one point, so the cut falls at unit 3 and the emoji stays whole.
    int points = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        // Tested before the character is counted, so a text of exactly n points leaves the loop
        // uncut and only a further character sets the flag.
        if (points == n) {
            *cut = true;
            return s.left(i);
        }
        if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate())
            ++i;
        ++points;
    }
    *cut = false;
    return s;
}

QString ZoneNames(const TImporter &e, bool valid, const QString &sep)
{
    QStringList names;
    for (TImpZone *z : e.Zones)
        if (z->isvalid == valid)
            names << z->fname;
    return names.join(sep);
}

// The holder name given to PgExclusiveUse when the staging load or the validation takes the
// connection.
const QString kHolder = QStringLiteral("l'import de ventes");

// ValidateImport uses this list for the target columns and, after a replacement, for the selected
// values, which keeps both in the same order.
const QString kColumnList = SalesColumnNames().join(QStringLiteral(", "));

} // namespace

// One import at most may be open per connection object in this process. When the constructor
// throws, the destructor does not run, so the entry of the import already open stays in the set.
// Without a progress object, m_noProgress receives the calls, so m_progress needs no null test
// anywhere.
TSalesImport::TSalesImport(pg::PgConnection &connection, ISalesImportProgress *progress)
    : m_conn(connection), m_progress(progress ? progress : &m_noProgress)
{
    std::lock_guard<std::mutex> lock(gOpenMutex);
    if (gOpen.contains(&m_conn))
        throw ESalesImportError(QStringLiteral("Un import de ventes est déjà ouvert sur cette connexion."));
    gOpen.insert(&m_conn);
}

TSalesImport::~TSalesImport()
{
    // The lock is given back before the connection leaves gOpen, so no new import can open on it
    // in between. An exception leaving a destructor would end the program, hence the catch of
    // everything.
    try {
        end();
    } catch (...) {
        // The session ends its lock when the connection goes; nothing else to undo.
    }
    std::lock_guard<std::mutex> lock(gOpenMutex);
    gOpen.remove(&m_conn);
}

void TSalesImport::begin()
{
    m_conn.exec(QStringLiteral("SELECT sales_import_begin()"));
    // Set only after the call has succeeded: if it throws, end() has nothing to release.
    m_locked = true;
}

void TSalesImport::end()
{
    if (!m_locked)
        return;
    // Cleared before the query, so a failing release is not tried again by the destructor.
    m_locked = false;
    // Nothing is sent on a closed connection or inside an open transaction; callers must have
    // finished their transaction before they call end().
    if (m_conn.isOpen() && !m_conn.inTransaction())
        m_conn.exec(QStringLiteral("SELECT sales_import_end()"));
}

void TSalesImport::Log(TImporter *sender, const QString &message, bool isDebug)
{
    if (isDebug && !m_options.debugMessages)
        return;
    // currligne counts from 0 and the journal from 1, so currligne 4 gives "5: ...". Messages
    // without a sender carry no line number.
    if (!sender)
        m_journal << message;
    else
        m_journal << QStringLiteral("%1: %2").arg(sender->currligne + 1).arg(message);
}

void TSalesImport::Status(const QString &text)
{
    m_progress->status(text);
    // The answer is not used here; a request to stop takes effect in OnProgress, which passes it
    // to the engine.
    m_progress->abortRequested();
}

// Compares the full name with case and returns the first match or null. The pointer goes into
// m_files, so it holds only while that list is not changed.
TSalesFileRow *TSalesImport::FileRowNamed(const QString &name)
{
    for (TSalesFileRow &f : m_files)
        if (f.Filename == name)
            return &f;
    return nullptr;
}

void TSalesImport::ReadColumnWidths()
{
    // A width of 0 means no limit, which is what StoreField sees for every column the query does
    // not return.
    m_widths.fill(0);
    // PostgreSQL keeps the declared length plus 4 in atttypmod, so varchar(60) is stored as 64 and
    // gives 60 here; a varchar without a length has -1 and is left out. The regclass cast fails if
    // tmpventes does not exist, so the table must be there before this runs.
    const pg::PgResult r = m_conn.exec(QStringLiteral(
        "SELECT attname::text, atttypmod - 4 FROM pg_catalog.pg_attribute "
        "WHERE attrelid = 'tmpventes'::regclass AND attnum > 0 AND NOT attisdropped "
        "AND atttypid IN ('varchar'::regtype, 'bpchar'::regtype) AND atttypmod > 4"));
    for (int i = 0; i < r.rowCount(); ++i) {
        const int c = SalesColumnIndex(r.text(i, 0));
        // Columns of the table that the import does not know give a negative index and are
        // skipped.
        if (c >= 0)
            m_widths[size_t(c)] = r.value(i, 1).toInt();
    }
}

int TSalesImport::ColumnOf(const TImpFieldDef *def)
{
    // Looked up for every field of every record: the name search runs once per definition.
    auto it = m_columnOf.find(def);
    // A definition without a field name, or with one that is no sales column, is cached as -1, so
    // the failed search is not repeated either. The key is the address of the definition, which is
    // why PreImport clears the map before it creates a new engine.
    if (it == m_columnOf.end())
        it = m_columnOf.emplace(def, def->fFieldName.isEmpty() ? -1 : SalesColumnIndex(def->fFieldName)).first;
    return it->second;
}

// Converts a value to its column's type and shortens texts to the column's width before they go
// into the row. Shortening here keeps a long text from making the server refuse the whole COPY
// later. The column index must be valid, since it is not tested.
void TSalesImport::StoreField(TSalesRow &row, int column, const QVariant &value, const QString &defName)
{
    QVariant v;
    try {
        v = SalesColumnValue(column, value);
    } catch (const tarsel::Error &e) {
        // The journal gets the message as well as the exception, which changes type so that the
        // engine receives one of its own.
        const QString msg = QStringLiteral("Post: Erreur sur le champ %1 : %2").arg(defName, e.message());
        m_journal << msg;
        throw EImporterException(msg);
    }
    const int width = m_widths[size_t(column)];
    if (width > 0 && v.metaType().id() == QMetaType::QString) {
        bool cut = false;
        const QString kept = LeftCodePoints(v.toString(), width, &cut);
        if (cut) {
            // The journal records the full text, which the row no longer holds.
            m_journal << QStringLiteral("Texte coupé à %1 caractères (colonne %2) : \"%3\"")
                             .arg(width)
                             .arg(QLatin1String(SalesColumnAt(column).name), v.toString());
            v = kept;
        }
    }
    row[size_t(column)] = std::move(v);
}

// Follows the engine through files and sheets. A sheet row is created at petNewtab and completed
// at petEndTab, with m_currentTab linking the two events; a file row exists from the start of
// PreImport and is completed at petEndFile.
void TSalesImport::OnProgress(TImporter *e, impProgressEventType pet)
{
    switch (pet) {
    case petStatusupdate:
        m_progress->status(e->status_action);
        break;
    case petNewfile: {
        const QString name = e->FFilenames.value(e->currFilenumber);
        m_journal << QString() << QStringLiteral("Fichier: \"%1\"").arg(name);
        m_progress->fileLabel(QStringLiteral("%1/%2 - %3").arg(e->currFilenumber + 1).arg(e->FFilenames.size()).arg(name));
        break;
    }
    case petNewtab: {
        m_progress->lines(0, e->MaxLigne);
        m_progress->status(e->status_action);
        m_progress->sheet(e->status_tabname);
        m_journal << QStringLiteral("Onglet: \"%1\"").arg(e->status_tabname);
        // The sheet sum restarts when a sheet opens, whereas the file sum restarts when a file
        // ends, so the latter runs on across all sheets of one file.
        m_statAmountTab = 0;
        // An empty sheet name means a text file: no row is added, and m_currentTab becomes -1 so
        // that petEndTab does not complete the row of an earlier sheet.
        if (!e->status_tabname.isEmpty()) {
            const TSalesFileRow *f = FileRowNamed(e->FFilenames.value(e->currFilenumber));
            TSalesTabRow tab;
            tab.idtab = ++m_idTabAutoInc;
            tab.idFile = f ? f->idfile : -1;
            tab.name = e->status_tabname;
            m_tabs.append(tab);
            m_currentTab = tab.idtab;
        } else {
            m_currentTab = -1;
        }
        break;
    }
    case petNewline:
        m_progress->lines(e->currligne, e->MaxLigne);
        break;
    case petHeadersFound:
        m_journal << QStringLiteral("En-têtes trouvés, zones: \"%1\"").arg(ZoneNames(*e, true, QStringLiteral(",")));
        break;
    case petEndFile:
        if (TSalesFileRow *f = FileRowNamed(e->FFilenames.value(e->currFilenumber))) {
            f->Montant = m_statAmountFile;
            f->nbLines = e->currligne;
            f->ErrorMessage = e->status_lasterror;
            f->ActiveZones = ZoneNames(*e, true, QStringLiteral(", "));
            // The file number is the first part of tmpzoneid; ComputeTotals and ValidateImport use
            // it to find the lines of this file.
            f->filenumber = e->currFilenumber;
        }
        m_journal << QString();
        m_statAmountFile = 0;
        break;
    case petEndTab: {
        // Text files have no sheet row, so their invalid zones are not removed (only workbook sheets).
        TSalesTabRow *tab = nullptr;
        for (TSalesTabRow &t : m_tabs)
            if (m_currentTab >= 0 && t.idtab == m_currentTab)
                tab = &t;
        // This leaves only the switch, so the test for a stop request below still runs.
        if (!tab)
            break;
        tab->lasterror = e->status_lasterror;
        QStringList valid;
        for (TImpZone *z : e->Zones) {
            if (z->isvalid) {
                valid << z->fname;
                continue;
            }
            // Must be built exactly as OnPost builds tmpzoneid, for example "0|Sheet1|2|main" for
            // file 0, since PreImport deletes the staged lines by comparing the two texts.
            const QString id = QStringLiteral("%1|%2|%3|%4").arg(e->currFilenumber).arg(e->status_tabname)
                                   .arg(e->SubSheetIndex).arg(z->fname);
            m_journal << QStringLiteral("  Zone à virer : %1").arg(id);
            m_zonesAVirer << id;
        }
        tab->filenumber = e->currFilenumber;
        tab->activezones = valid.join(QStringLiteral(", "));
        tab->amount = m_statAmountTab;
        tab->SubSheetIndex = e->SubSheetIndex;
        m_journal << QString() << QString();
        break;
    }
    case petNetworkTransfer:
        break;
    }
    // Tested after every event, whatever its type, so that a long read can be stopped between
    // lines.
    if (m_progress->abortRequested())
        e->UserAbort = true;
}

// Turns a finished zone into one sales row: fields first, then the copies of the original values,
// then the defaults, and last the buffer. The defaults depend on the converted fields, so they
// cannot come earlier.
void TSalesImport::OnPost(TImporter *e, TImpZone *zone)
{
    // Zones of other levels also arrive here but hold no sale line of their own.
    if (zone->fLevel != m_salesLevel)
        return;
    const int serial = m_salesLevel->Serial;
    TSalesRow row;
    row[scLinenumber] = e->currligne;
    if (m_options.debugMessages)
        Log(e, QStringLiteral("POST/sales : %1 #%2").arg(zone->fname).arg(serial), true);
    for (TImpZoneField *f : zone->fFields) {
        const TImpFieldDef *def = f->fFieldDef;
        if (!def)
            continue;
        const int column = ColumnOf(def);
        const bool hasValue = !impIsNull(f->Value);
        if (column >= 0 && hasValue)
            StoreField(row, column, f->Value, def->fname);
        const int typeColumn = CodeTypeColumn(def->fname);
        // Independent of the value above: a field may have a code type even when its own value has
        // no column or is null.
        if (typeColumn >= 0 && !f->fCodeType.isEmpty())
            StoreField(row, typeColumn, f->fCodeType, def->fname);
        if (hasValue && def->fname == QLatin1String("amount")) {
            // Converted as the montant column would be, so the running sums add the same numbers
            // that are stored. ComputeTotals later replaces the sums with those of the lines that
            // were kept.
            const double amount = SalesColumnValue(scMontant, f->Value).toDouble();
            m_statAmountFile += amount;
            m_statAmountTab += amount;
        }
    }
    // Records where the line comes from. Deleting zones, totals per file and sheet, and the import
    // per file all rest on this key.
    StoreField(row, scTmpzoneid,
               QStringLiteral("%1|%2|%3|%4").arg(e->currFilenumber).arg(e->status_tabname).arg(e->SubSheetIndex).arg(zone->fname),
               QStringLiteral("tmpzoneid"));
    // The adjustments compute ppd, montant and source from these copies, so applying them twice
    // does not multiply an amount twice.
    row[scOriginalppd] = row[scPpd];
    row[scOriginalamount] = row[scMontant];
    row[scOriginalsource] = row[scSource];
    // The null test comes first, then the forced date, then the age limit; any one of them is
    // enough to take the date from the options.
    if (impIsNull(row[scDatevente]) || m_options.forceSaleDates || row[scDatevente].toDate() < kOldestSaleDate)
        row[scDatevente] = m_options.saleDate;
    // For "S" lines the release fields fill an empty title and empty artists; for any other value,
    // null included, the filling goes the other way. Texts already present are kept.
    if (row[scTors].toString() == QLatin1String("S")) {
        if (IsEmptyText(row[scTitle]))
            row[scTitle] = row[scReleasetitle];
        if (IsEmptyText(row[scArtists]))
            row[scArtists] = row[scReleaseartists];
    } else {
        if (IsEmptyText(row[scReleasetitle]))
            row[scReleasetitle] = row[scTitle];
        if (IsEmptyText(row[scReleaseartists]))
            row[scReleaseartists] = row[scArtists];
    }
    // A dealer type of 0 becomes null, so it is stored as no type rather than as a key.
    if (!impIsNull(row[scIdtypedistributeur]) && row[scIdtypedistributeur].toInt() == 0)
        row[scIdtypedistributeur] = QVariant();
    if (m_preimporting) {
        // The serial ties the row to the engine's record, so OnReload and OnResave can find it
        // again. The row also becomes the current one, ready for OnResave without a reload.
        m_rows.append(serial, row);
        m_current = row;
        m_currentSerial = serial;
    } else {
        // A post outside PreImport stores nothing and stops the engine.
        e->UserAbort = true;
    }
}

// Brings a buffered row back into the zone's fields. When the serial is unknown it returns false
// and touches neither the fields nor m_currentSerial. Fields without a sales column keep their
// values.
bool TSalesImport::OnReload(TImporter *, TImpZone *zone, int serial)
{
    if (!m_rows.find(serial, m_current))
        return false;
    m_currentSerial = serial;
    for (TImpZoneField *f : zone->fFields) {
        const int column = f->fFieldDef ? ColumnOf(f->fFieldDef) : -1;
        if (column >= 0)
            f->Value = m_current[size_t(column)];
    }
    return true;
}

// Writes the zone's fields over the current row and puts it back under its serial. It depends on
// the last OnPost or OnReload having set m_current and m_currentSerial; before either, the serial
// is -1 and nothing happens.
void TSalesImport::OnResave(TImporter *, TImpZone *zone)
{
    if (m_currentSerial < 0)
        return;
    for (TImpZoneField *f : zone->fFields) {
        const int column = f->fFieldDef ? ColumnOf(f->fFieldDef) : -1;
        // A null field leaves the stored value as it is, so this cannot empty a column.
        if (column >= 0 && !impIsNull(f->Value))
            StoreField(m_current, column, f->Value, f->fFieldDef->fname);
    }
    // The copies are taken again because the fields above may have changed ppd, montant or source,
    // and the adjustments start from the copies.
    m_current[scOriginalppd] = m_current[scPpd];
    m_current[scOriginalamount] = m_current[scMontant];
    m_current[scOriginalsource] = m_current[scSource];
    m_rows.replace(m_currentSerial, m_current);
}

// Runs a whole pre-import and leaves the adjusted lines in tmpventes. Rows stay in memory while
// the engine reads, because it may still change them by serial; the server gets them only after a
// complete, successful read.
impProcessResultStatus TSalesImport::PreImport(const QStringList &files, const TSalesImportOptions &options,
                                               const TSalesAdjustments &adjustments)
{
    m_options = options;
    m_adjustments = adjustments;
    m_journal.clear();
    m_zonesAVirer.clear();
    m_files.clear();
    m_tabs.clear();
    m_rows.clear();
    m_currentSerial = -1;
    m_columnOf.clear();
    m_currentTab = -1;
    m_statAmountFile = m_statAmountTab = 0;
    // Files are registered before reading, in the order given, so each has a row even if the
    // engine never reaches it.
    for (const QString &f : files) {
        TSalesFileRow row;
        row.idfile = ++m_idFileAutoInc;
        row.Filename = f;
        m_files.append(row);
    }

    // Clears the flag on every way out, exceptions included, so that OnPost accepts rows only
    // during this call.
    struct Running
    {
        bool &flag;
        explicit Running(bool &f) : flag(f) { flag = true; }
        ~Running() { flag = false; }
    } running(m_preimporting);

    // The lock comes before anything that reads or fills the staging table.
    begin();
    ReadColumnWidths();
    TImporter engine;
    m_salesLevel = RegisterSalesLevel(engine, m_globals);
    InstallFilterScriptHost(engine);
    engine.OnLog = [this](TImporter *s, const QString &m, bool d, int) { Log(s, m, d); };
    Status(m_texts.loadingFilter);
    engine.LoadFilter(options.filterFile);
    Status(m_texts.loadingFile);
    engine.ResetFileNames();
    for (const QString &f : files)
        engine.AddFileName(f);
    m_journal << QStringLiteral("Filtre: %1 (%2)").arg(options.filterName, options.filterFile);

    const impProcessResultStatus result = engine.DoImport(
        false, options.maxLines, [this](TImporter *s, const QString &m, bool d, int) { Log(s, m, d); },
        [this](TImporter *e, impProgressEventType pet) { OnProgress(e, pet); },
        [this](TImporter *e, TImpZone *z) { OnPost(e, z); },
        [this](TImporter *e, TImpZone *z, int serial) { return OnReload(e, z, serial); },
        [this](TImporter *e, TImpZone *z) { OnResave(e, z); });
    // The level was registered for this run's engine, which ends with this function, so the
    // pointer must not outlive it.
    m_salesLevel = nullptr;
    // A stop or a failed read ends here. Its rows exist only in m_rows, so clearing the buffer is
    // enough to discard them.
    if (result != prsOk) {
        m_rows.clear();
        m_conn.exec(QStringLiteral("SELECT sales_import_index_staging()")); // the empty table as ventes declares it
        Status(m_texts.importCompleted);
        return result;
    }

    Status(m_texts.transferingToServer);
    LoadStaging();
    // The zones found invalid at the end of their sheet are known only after their lines were
    // buffered, so those lines are removed here, before the totals are computed.
    for (const QString &zone : std::as_const(m_zonesAVirer)) {
        Status(m_texts.cleaningImport.arg(zone));
        m_journal << QStringLiteral("Suppression de la zone \"%1\"").arg(zone);
        m_conn.exec(QStringLiteral("DELETE FROM tmpventes WHERE tmpzoneid = :zav"), {{QStringLiteral("zav"), zone}});
    }
    ComputeTotals();
    m_rows.clear();
    m_progress->percent(100);
    Status(m_texts.applyingDealerSpecifics);
    // Comes after ComputeTotals, which must see the amounts before rates and factors change them.
    ApplyUserAdjustments(adjustments);
    Status(m_texts.loadingData);
    Status(m_texts.importCompleted);
    return prsOk;
}

// Sends the buffered rows by COPY, in the order of the buffer, and calls the indexing function
// only once the copy is finished.
void TSalesImport::LoadStaging()
{
    pg::PgExclusiveUse use(m_conn, kHolder);
    pg::PgCopyIn copy(m_conn, QStringLiteral("tmpventes"), SalesColumnNames());
    const qsizetype n = m_rows.count();
    int shown = -1;
    for (qsizetype i = 0; i < n; ++i) {
        copy.writeRaw(m_rows.line(i));
        // With 250 rows, rows 0 to 2 give 0 percent and row 3 gives 1, so the display is called
        // about a hundred times at most. Starting from -1 lets the first 0 through. An empty
        // buffer skips the loop and so the division by n.
        const int pct = int(i * 100 / n);
        if (pct != shown) {
            shown = pct;
            // Progress calls run inside away because the connection is otherwise held exclusively
            // for the copy.
            use.away([&] {
                m_progress->percent(pct);
                m_progress->paintOnly();
            });
        }
    }
    copy.finish();
    m_conn.exec(QStringLiteral("SELECT sales_import_index_staging()"));
    use.away([&] { m_progress->percent(100); });
}

void TSalesImport::ComputeTotals()
{
    // Before the adjustments: amounts in the files' currencies, on the lines left after the deletions.
    const pg::PgResult r = m_conn.exec(QStringLiteral(
        "SELECT split_part(tmpzoneid, '|', 1)::int AS filenumber, "
        "       regexp_replace(tmpzoneid, '\\|[^|]*$', '') AS sheetkey, "
        "       grouping(regexp_replace(tmpzoneid, '\\|[^|]*$', '')) = 1 AS isfile, "
        "       arrondis(sum(montant)) AS amount "
        "FROM tmpventes "
        "GROUP BY GROUPING SETS ((split_part(tmpzoneid, '|', 1)::int), "
        "                        (split_part(tmpzoneid, '|', 1)::int, regexp_replace(tmpzoneid, '\\|[^|]*$', '')))"));
    // A file or sheet whose lines were all deleted has no row in the result, so its total must be
    // set to 0 first.
    for (TSalesFileRow &f : m_files)
        f.Montant = 0;
    for (TSalesTabRow &t : m_tabs)
        t.amount = 0;
    for (int i = 0; i < r.rowCount(); ++i) {
        const double amount = r.value(i, 3).toDouble();
        if (r.value(i, 2).toBool()) {
            const int fn = r.value(i, 0).toInt();
            for (TSalesFileRow &f : m_files)
                if (f.filenumber == fn)
                    f.Montant = amount;
        } else {
            const QString key = r.text(i, 1);
            // Rebuilds the key from the numbers that petEndTab stored; its format must stay that
            // of tmpzoneid without the zone name.
            for (TSalesTabRow &t : m_tabs)
                if (QStringLiteral("%1|%2|%3").arg(t.filenumber).arg(t.name).arg(t.SubSheetIndex) == key)
                    t.amount = amount;
        }
    }
}

// Recomputes source, ppd and montant of all staged lines from their original values, so it may be
// called again after a change of rate or settings. The adjustments are remembered for StoreRates.
void TSalesImport::ApplyUserAdjustments(const TSalesAdjustments &adjustments)
{
    m_adjustments = adjustments;
    const QString &tpl = adjustments.sourceTemplate;
    // Only the first star stands for the original source: "X*Y" turns "ABC" into "XABCY". Without
    // a star the template replaces the source. Both results are limited to 60 characters.
    const qsizetype star = tpl.indexOf(u'*');
    std::optional<double> k;
    // A missing or zero counter value means no factor; k then stays empty and the SQL uses 1.
    if (adjustments.counterValue && std::fabs(*adjustments.counterValue) > 0) {
        const double total = m_conn.selectValue(QStringLiteral(
            "SELECT coalesce(sum(originalamount * currency_rate(currency)), 0) FROM tmpventes")).toDouble();
        if (total == 0)
            throw ESalesImportError(QStringLiteral(
                "La contre-valeur ne peut pas être appliquée : le total converti des lignes est nul."));
        // The factor brings the converted total to the counter value: 500 for a total of 400 gives
        // 1.25. A total of 0 was refused above, as it would divide by zero.
        k = *adjustments.counterValue / total;
    }
    // An original amount of 10 at rate 0.9, with k 1.25 and 80 percent kept, gives 10 * 0.9 * 1.25
    // * 0.8 = 9. ppd takes only the factor k, neither the rate nor the percentage.
    m_conn.exec(QStringLiteral(
                    "UPDATE tmpventes SET "
                    "  source = CASE WHEN :hasstar THEN left(:before || originalsource || :after, 60) ELSE left(:tpl, 60) END, "
                    "  isstream = CASE WHEN :forcestream THEN true ELSE isstream END, "
                    "  currency = nullif(btrim(currency), ''), "
                    "  ppd = originalppd * coalesce(:k::float8, 1), "
                    "  montant = originalamount * currency_rate(currency) * coalesce(:k::float8, 1) "
                    "            * CASE WHEN :kept::float8 <> 100 THEN :kept::float8 / 100 ELSE 1 END"),
                pg::PgParams{{QStringLiteral("hasstar"), star >= 0},
                             {QStringLiteral("before"), star >= 0 ? tpl.left(star) : QString()},
                             {QStringLiteral("after"), star >= 0 ? tpl.mid(star + 1) : QString()},
                             {QStringLiteral("tpl"), tpl},
                             {QStringLiteral("forcestream"), adjustments.forceStream},
                             {QStringLiteral("k"), k ? QVariant(*k) : QVariant()},
                             {QStringLiteral("kept"), adjustments.keptPercent}});
}

TSalesSummary TSalesImport::Summary()
{
    TSalesSummary s;
    // Lines whose tors is neither 'T' nor 'S' appear in neither count, and DISTINCT ignores null
    // codes. The coalesce calls give 0 for an empty table, where sum would be null.
    const pg::PgResult r = m_conn.exec(QStringLiteral(
        "SELECT count(*) FILTER (WHERE tors = 'T'), count(*) FILTER (WHERE tors = 'S'), "
        "       count(*) FILTER (WHERE isstream), count(*) FILTER (WHERE issynchro), "
        "       count(DISTINCT isrc), count(DISTINCT upc), coalesce(sum(montant), 0), coalesce(sum(qte), 0) "
        "FROM tmpventes"));
    s.titleLines = r.value(0, 0).toLongLong();
    s.releaseLines = r.value(0, 1).toLongLong();
    s.streamLines = r.value(0, 2).toLongLong();
    s.syncLines = r.value(0, 3).toLongLong();
    s.uniqueIsrc = r.value(0, 4).toLongLong();
    s.uniqueUpc = r.value(0, 5).toLongLong();
    s.totalAmount = r.value(0, 6).toDouble();
    s.totalUnits = r.value(0, 7).toLongLong();
    // The left join keeps lines without a known dealer type under an empty label; types sharing a
    // label are counted together.
    const pg::PgResult t = m_conn.exec(QStringLiteral(
        "SELECT coalesce(td.libelle, '') AS libelle, count(*) FROM tmpventes v "
        "LEFT JOIN typesdistributeurs td ON td.idtypedistributeur = v.idtypedistributeur "
        "GROUP BY 1 ORDER BY 1"));
    for (int i = 0; i < t.rowCount(); ++i)
        s.linesByDealerType.append({t.text(i, 0), t.value(i, 1).toLongLong()});
    return s;
}

QList<TSalesCurrency> TSalesImport::ListCurrencies()
{
    // The adjustments already trimmed the currencies; the euro row ('') is never offered for editing.
    const pg::PgResult r = m_conn.exec(QStringLiteral(
        "SELECT coalesce(t.currency, '') AS currency, coalesce(r.description, '') AS description, "
        "       coalesce(sum(t.originalamount), 0) AS amount, currency_rate(t.currency) AS rate "
        "FROM tmpventes t LEFT JOIN currencyrates r ON r.currency = t.currency "
        "GROUP BY 1, 2, 4 ORDER BY 1"));
    QList<TSalesCurrency> list;
    bool foreign = false;
    for (int i = 0; i < r.rowCount(); ++i) {
        TSalesCurrency c;
        c.Currency = r.text(i, 0);
        c.description = r.text(i, 1);
        c.AmountInCurrency = r.value(i, 2).toDouble();
        c.SavedRate = r.value(i, 3).toDouble();
        // Starts as the text of the saved rate, so a rate the user leaves alone compares equal in
        // StoreRates.
        c.NewRate = r.text(i, 3);
        foreign = foreign || !c.Currency.isEmpty();
        list.append(c);
    }
    // An empty list means that no line has a currency code. Otherwise the '' row stays among the
    // others, and StoreRates skips it.
    return foreign ? list : QList<TSalesCurrency>();
}

void TSalesImport::StoreRates(const QList<TSalesCurrency> &rates)
{
    bool changed = false;
    for (const TSalesCurrency &c : rates) {
        if (c.Currency.trimmed().isEmpty())
            continue;
        const QString code = c.Currency.trimmed();
        bool number = false;
        // Conversion follows the C locale, so "1.5" is accepted and "1,5" is refused with the
        // message below.
        const double rate = c.NewRate.toDouble(&number);
        if (!number)
            throw ESalesImportError(QStringLiteral("Le taux de la devise %1 n'est pas un nombre : « %2 »").arg(code, c.NewRate));
        changed = changed || rate != c.SavedRate;
        const pg::PgResult found = m_conn.exec(QStringLiteral("SELECT rate FROM currencyrates WHERE currency = :c"),
                                               {{QStringLiteral("c"), code}});
        if (found.rowCount() == 0)
            m_conn.exec(QStringLiteral("INSERT INTO currencyrates (rate, currency) VALUES (:r, :c)"),
                        {{QStringLiteral("r"), c.NewRate}, {QStringLiteral("c"), code}});
        else
            m_conn.exec(QStringLiteral("UPDATE currencyrates SET rate = :r, description = :d WHERE currency = :c"),
                        {{QStringLiteral("r"), c.NewRate},
                         {QStringLiteral("d"), c.description.isEmpty() ? QVariant() : QVariant(c.description)},
                         {QStringLiteral("c"), code}});
    }
    // The staged amounts were converted at the saved rates: only a changed rate needs the pass again.
    if (changed)
        ApplyUserAdjustments(m_adjustments);
}

// Creates the imports rows, copies the staged lines into ventes and returns the new keys: one when
// merging, otherwise one per file in list order.
QList<int> TSalesImport::ValidateImport(bool merge, std::optional<double> counterValue, int focusedFile)
{
    QList<int> ids;
    try {
        pg::PgExclusiveUse use(m_conn, kHolder);
        // The imports rows, the sales and the dropping of the staging table share one transaction,
        // committed at the end.
        pg::PgTransaction tx(m_conn);
        // The lock belongs to the database session, so a reconnection loses it and the staged
        // lines can no longer be relied on.
        if (!m_conn.selectValue(QStringLiteral("SELECT sales_import_lock_held()")).toBool())
            throw ESalesImportError(QStringLiteral(
                "Le verrou de l'import de ventes a été perdu (reconnexion ?) : recommencez le pré-import."));
        if (merge && counterValue) {
            if (*counterValue == 0)
                throw ESalesImportError(QStringLiteral(
                    "Une contre-valeur de 0 mettrait tous les montants à 0 : laissez la case vide pour ne pas en appliquer."));
            // Rounded to 4 decimals before the test, so a remainder such as 0.00003 counts as 0
            // and is refused instead of giving a huge factor.
            const double total = m_conn.selectValue(QStringLiteral(
                "SELECT coalesce(round(sum(originalamount * currency_rate(currency))::numeric, 4), 0)::float8 "
                "FROM tmpventes")).toDouble();
            if (total == 0)
                throw ESalesImportError(QStringLiteral(
                    "La contre-valeur ne peut pas être appliquée : le total converti des lignes est nul."));
            m_conn.exec(QStringLiteral("UPDATE tmpventes SET ppd = originalppd * :k, "
                                       "montant = originalamount * currency_rate(currency) * :k"),
                        {{QStringLiteral("k"), *counterValue / total}});
        }
        const auto addImport = [&](const QString &fileName) {
            return m_conn.selectValue(
                QStringLiteral("INSERT INTO imports (type, dateimport, subtype, iddistributeur, filename, datevente) "
                               "VALUES ('VENTES', current_date, :subtype, :dealer, :filename, :datevente) RETURNING idimport"),
                {{QStringLiteral("subtype"), m_options.filterName},
                 {QStringLiteral("dealer"), m_options.iddistributeur},
                 {QStringLiteral("filename"), fileName},
                 {QStringLiteral("datevente"), m_options.saleDate}}).toInt();
        };
        QString selectList = kColumnList;
        // Puts the bound dealer and import key in place of the staged columns. This needs the
        // three names to be adjacent and in this order in SalesColumnNames(); otherwise nothing is
        // replaced.
        selectList.replace(QStringLiteral("iddistributeur, idtitre, idimport"),
                           QStringLiteral(":dealer, idtitre, :idimport"));
        // The %3 marker survives this call and takes the WHERE clause later: empty when merging, a
        // filter on the file otherwise.
        const QString insert = QStringLiteral("INSERT INTO ventes (%1) SELECT %2 FROM tmpventes %3 ORDER BY idvente")
                                   .arg(kColumnList, selectList);
        if (merge) {
            const int n = int(m_files.size());
            // Three files with "a.csv" focused are named "a.csv + 2". The inner max keeps the
            // upper bound of clamp from falling below 0 when the list is empty.
            const QString name = QFileInfo(m_files.value(std::clamp(focusedFile, 0, std::max(0, n - 1))).Filename).fileName();
            const int id = addImport(QStringLiteral("%1 + %2").arg(name).arg(n - 1));
            m_conn.exec(insert.arg(QString()), {{QStringLiteral("dealer"), m_options.iddistributeur},
                                                {QStringLiteral("idimport"), id}});
            ids << id;
        } else {
            for (int i = 0; i < m_files.size(); ++i) {
                const TSalesFileRow &f = m_files[i];
                const int id = addImport(QFileInfo(f.Filename).fileName());
                // The bar in the pattern separates the numbers: "1|%" does not match the lines of
                // file 11.
                m_conn.exec(insert.arg(QStringLiteral("WHERE tmpzoneid LIKE :zid::text || '|%'")),
                            {{QStringLiteral("dealer"), m_options.iddistributeur},
                             {QStringLiteral("idimport"), id},
                             {QStringLiteral("zid"), QString::number(f.filenumber >= 0 ? f.filenumber : i)}});
                ids << id;
            }
        }
        m_conn.exec(QStringLiteral("SELECT sales_import_drop_staging()"));
        tx.commit();
    } catch (const std::exception &e) {
        // Every failure above, including the refusals thrown here, reaches the caller as one
        // exception type with the validation text around it.
        throw ESalesImportError(m_texts.validationError.arg(tarsel::errorText(e)));
    }
    // Placed after the block so that the transaction is closed; inside one, end() would not send
    // the release.
    end();
    return ids;
}
