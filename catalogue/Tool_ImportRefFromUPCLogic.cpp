/*
 * Matches sheet rows to releases in memory and writes to the database only for what is new. run()
 * first loads the release-bound UPC and REF codes into one hash, then takes the rows in order: the
 * UPC finds the release, and the reference is looked up across all releases. A reference that is
 * not known yet is inserted, and is also added to the hash so that later rows see it. The release
 * is then read back to decide whether its own ref has to be filled.
 */
#include "catalogue/Tool_ImportRefFromUPCLogic.h"

#include "platform/workbook/Workbook.h"

#include <QHash>
#include <QPair>

TImportRefFromUPC::TImportRefFromUPC(pg::PgConnection &connection) : m_conn(connection) {}

void TImportRefFromUPC::run(const QString &fileName)
{
    const auto book = workbook::Workbook::open(fileName);
    if (book->sheetCount() == 0)
        return;
    workbook::SheetRows sheet(*book, 0);
    // Rows count from 0 and row 0 holds the headers, so a last index below 1 means there is no
    // data to import.
    const int last = sheet.lastDataRow();
    if (last < 1)
        return;

    // (codetype, code) -> release, the first code of each pair in the order codetype, code.
    QHash<QPair<QString, QString>, qint64> codes;
    const pg::PgResult r = m_conn.exec(QStringLiteral(
        "SELECT idcode,idsupport,codetype,code FROM codes "
        "WHERE codetype IN ('UPC','REF') AND idsupport IS NOT NULL ORDER BY codetype, code, idcode"));
    for (int i = 0; i < r.rowCount(); ++i) {
        const QPair<QString, QString> pair{r.value(i, 2).toString(), r.value(i, 3).toString()};
        // Rows of a same pair arrive by ascending idcode, so when two releases share a code the
        // one with the lowest idcode wins.
        if (!codes.contains(pair))
            codes.insert(pair, r.value(i, 1).toLongLong());
    }

    const auto say = [this](const QString &line) {
        if (log)
            log(line);
    };
    for (int index = 1; index <= last; ++index) {
        if (progress)
            progress(index, last);
        const workbook::Row &row = sheet.row(index);
        const QString upc = row.cell(0).text.trimmed(), ref = row.cell(1).text.trimmed();
        if (upc.isEmpty() || ref.isEmpty()) {
            // The index counts from 0 but the log shows sheet rows: index 1 is reported as "Ligne
            // 2".
            if (row.holdsData())
                say(QStringLiteral("Ligne %1 ignorée : UPC ou référence vide").arg(index + 1));
            continue;
        }
        say(QStringLiteral("UPC ") + upc);
        const auto known = codes.constFind({QStringLiteral("UPC"), upc});
        if (known == codes.constEnd()) {
            say(QStringLiteral("  inconnu"));
            continue;
        }
        const qint64 idsupport = known.value();
        if (codes.contains({QStringLiteral("REF"), ref})) {
            say(QStringLiteral("  Réf ") + ref + QStringLiteral(" déjà connue"));
            continue;
        }
        say(QStringLiteral("  Réf ") + ref + QStringLiteral(" inconnue, ajout"));
        const pg::PgParams p = pg::PgParams().set(QStringLiteral("idsupport"), idsupport).set(QStringLiteral("ref"), ref);
        m_conn.exec(QStringLiteral("INSERT INTO codes (idsupport, codetype, code) VALUES (:idsupport, 'REF', :ref)"), p);
        // Without this, a reference repeated further down the sheet would be inserted a second
        // time.
        codes.insert({QStringLiteral("REF"), ref}, idsupport);

        const pg::PgResult release = m_conn.exec(QStringLiteral("SELECT idsupport,ref FROM supports WHERE idsupport=:idsupport"),
                                                 pg::PgParams().set(QStringLiteral("idsupport"), idsupport));
        if (release.rowCount() == 0)
            continue;
        const QVariant current = release.value(0, 1);
        // A ref that already holds text is kept; null or blanks alone count as empty.
        if (!current.isNull() && !current.toString().trimmed().isEmpty())
            continue;
        say(QStringLiteral("    mise à jour du support"));
        // The parameters of the insert serve again, since both statements bind the same two names.
        m_conn.exec(QStringLiteral("UPDATE supports SET ref=:ref WHERE idsupport=:idsupport"), p);
    }
}
