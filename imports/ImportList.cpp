/*
 * Reads the import list and applies the user's changes to it as SQL on the imports and ventes
 * tables. Refresh and the static style and enabling tests only serve the display, while the
 * changing methods pass their statements as a lambda to InTransaction, which commits them together
 * or turns a database error into EImportListError. Methods taking a list of ids bind it as one
 * array parameter, so a change to several imports takes one statement per table.
 */
#include "imports/ImportList.h"

#include "platform/pg/PgConnection.h"

namespace {

// Boxes the ids into one variant list, which the statements bind as :ids and cast to integer[] for
// ANY.
QVariantList Ids(const QList<int> &ids)
{
    QVariantList l;
    for (int id : ids)
        l.append(id);
    return l;
}

// Runs one change in a transaction; any failure is rolled back and thrown as "Erreur: %s".
template <class F> void InTransaction(pg::PgConnection &conn, F &&change)
{
    // EImportListError derives from tarsel::Error, so its handler has to come first: otherwise a
    // refusal thrown inside the change would gain the "Erreur: " prefix.
    try {
        pg::PgTransaction tx(conn);
        change();
        tx.commit();
    } catch (const EImportListError &) {
        throw;
    } catch (const tarsel::Error &e) {
        throw EImportListError(QStringLiteral("Erreur: %1").arg(tarsel::errorText(e)));
    }
}

} // namespace

pg::PgResult TImportList::Refresh()
{
    m_conn.exec(QStringLiteral("SELECT calculateimports()"));
    // The LEFT JOIN keeps imports without a distributor in the list, with an empty name.
    return m_conn.exec(QStringLiteral(
        "SELECT i.idimport, i.lockeddate IS NOT NULL AS islocked, i.dateimport, i.datevente, i.type, i.subtype, "
        "i.iddistributeur, coalesce(d.nom, '') AS nomdistributeur, i.filename, i.saved_status, i.saved_amount, "
        "i.saved_amount_original, i.lockeddate "
        "FROM imports i LEFT JOIN distributeurs d ON d.iddistributeur = i.iddistributeur "
        "ORDER BY i.idimport DESC"));
}

TImportRowStyle TImportList::RowStyle(const QString &status, bool locked)
{
    if (status != QLatin1String("0/0/0"))
        return TImportRowStyle::Error;
    return locked ? TImportRowStyle::Greyed : TImportRowStyle::Default;
}

bool TImportList::CanUnimport(bool hasRows, bool hasFocus, int selectedCount, bool focusedLocked)
{
    return hasRows && hasFocus && selectedCount < 2 && !focusedLocked;
}

bool TImportList::Unimport(int idimport)
{
    bool done = false;
    InTransaction(m_conn, [&] {
        // FOR UPDATE holds the import row until the transaction ends, so the lock state tested
        // below still stands when the deletes run.
        const pg::PgResult r = m_conn.exec(
            QStringLiteral("SELECT type, lockeddate IS NOT NULL FROM imports WHERE idimport = :idimport FOR UPDATE"),
            {{QStringLiteral("idimport"), idimport}});
        // This return leaves only the lambda: the transaction commits without a change and done
        // stays false.
        if (r.rowCount() == 0 || r.text(0, 0) != QLatin1String("VENTES"))
            return;
        if (r.value(0, 1).toBool())
            throw EImportListError(
                QStringLiteral("L'import %1 a été verrouillé entre-temps : ses ventes ne sont pas supprimées.").arg(idimport));
        m_conn.exec(QStringLiteral("DELETE FROM ventes WHERE idimport = :idimport"), {{QStringLiteral("idimport"), idimport}});
        m_conn.exec(QStringLiteral("DELETE FROM imports WHERE idimport = :idimport"), {{QStringLiteral("idimport"), idimport}});
        done = true;
    });
    return done;
}

void TImportList::ToggleLock(const QList<int> &idimports)
{
    if (idimports.isEmpty())
        return;
    InTransaction(m_conn, [&] {
        // The CASE has no ELSE, so a row already locked gets NULL, which unlocks it.
        m_conn.exec(QStringLiteral("UPDATE imports SET lockeddate = CASE WHEN lockeddate IS NULL THEN current_date END "
                                   "WHERE idimport = ANY(:ids::integer[])"),
                    {{QStringLiteral("ids"), Ids(idimports)}});
    });
}

void TImportList::ChangeCounterValue(const QList<int> &selected, double counterValue)
{
    if (selected.size() != 1)
        throw EImportListError(QStringLiteral("SelectedRecordCount <> 1"));
    const QVariant imp = selected.first();
    InTransaction(m_conn, [&] {
        // An import without sales, or whose amounts are all Null, sums to 0 and meets the refusal
        // below, which also prevents a division by zero.
        const double sum = m_conn
                               .selectValue(QStringLiteral("SELECT coalesce(sum(originalamount * currency_rate(currency)), 0) "
                                                           "FROM ventes WHERE idimport = :idimport"),
                                            {{QStringLiteral("idimport"), imp}})
                               .toDouble();
        if (sum == 0)
            throw EImportListError(QStringLiteral("Le montant original est nul, opération impossible."));
        // With original amounts 30 and 10 at rate 1 and a counter-value of 100, k is 100 / 40 =
        // 2.5 and the lines get 75 and 25. The calculation starts from the original columns, so
        // repeating it does not compound.
        m_conn.exec(QStringLiteral("UPDATE ventes SET montant = originalamount * currency_rate(currency) * :k, "
                                   "ppd = originalppd * currency_rate(currency) * :k WHERE idimport = :idimport"),
                    {{QStringLiteral("k"), counterValue / sum}, {QStringLiteral("idimport"), imp}});
    });
}

void TImportList::ChangeSaleDate(const QList<int> &idimports, const QDate &date)
{
    if (idimports.isEmpty())
        return;
    InTransaction(m_conn, [&] {
        const pg::PgParams p{{QStringLiteral("ids"), Ids(idimports)}, {QStringLiteral("d"), date}};
        // The date is held both on the import and on its sales, so both updates share one
        // transaction to stay in step.
        m_conn.exec(QStringLiteral("UPDATE imports SET datevente = :d WHERE idimport = ANY(:ids::integer[])"), p);
        m_conn.exec(QStringLiteral("UPDATE ventes SET datevente = :d WHERE idimport = ANY(:ids::integer[])"), p);
    });
}

void TImportList::ChangeOriginDate(const QList<int> &idimports, const QDate &date)
{
    if (idimports.isEmpty())
        return;
    InTransaction(m_conn, [&] {
        m_conn.exec(QStringLiteral("UPDATE ventes SET dateorigin = :d WHERE idimport = ANY(:ids::integer[])"),
                    {{QStringLiteral("ids"), Ids(idimports)}, {QStringLiteral("d"), date}});
    });
}
