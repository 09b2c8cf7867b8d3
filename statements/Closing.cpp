/*
 * Settles one beneficiary's period for one company, working from the result tables that a finished
 * calculation left in the database. CloseBeneficiaryPeriod takes the lock and checks the run
 * number, reads the statement's amounts, lets StatementPaid decide whether it is paid, and then
 * applies ClosingBalanceRule to each contract row. The rows it inserts carry the run's own end
 * date, and earlier rows of that date for the closed contracts are deleted first, so closing the
 * same run again replaces them. The checks come before the first write, and an exception ends in a
 * log line and a false result with nothing committed.
 */
#include "statements/Closing.h"

#include "foundation/ResourceStrings.h"
#include "platform/pg/PgConnection.h"
#include "statements/StatementRun.h"

#include <QLocale>

// The Err_ texts are thrown as exceptions and reach the user's log through Log_ClosingAborted, for
// example "Clôture avortée : un calcul de décomptes est en cours".
TARSEL_RESOURCESTRING(FDecomptes, Log_ClosingAborted, "Clôture avortée : %s")
TARSEL_RESOURCESTRING(FDecomptes, Err_ClosingRunUnderWay, "un calcul de décomptes est en cours")
TARSEL_RESOURCESTRING(FDecomptes, Err_ResultsReplaced, "Les résultats ont été remplacés par un autre calcul : rechargez-les")
TARSEL_RESOURCESTRING(FDecomptes, Log_ClosingDateOfRun, "  Date de clôture du calcul retenue : %s")
TARSEL_RESOURCESTRING(FDecomptes, Log_ClosingOf, "Clôture du bénéficiaire %s (%d) pour la société %s (%d)")
TARSEL_RESOURCESTRING(FDecomptes, Log_ClosingBenef, "  Bénef %s (%d)")
TARSEL_RESOURCESTRING(FDecomptes, Err_ClosingNoResult, "aucun résultat pour ce bénéficiaire et cette société")
TARSEL_RESOURCESTRING(FDecomptes, Log_ClosingAmounts, "  Montant dû=%s, Montant pour seuil=%s, Seuil=%s, %s")
TARSEL_RESOURCESTRING(FDecomptes, Log_ClosingPaid, "Payé")
TARSEL_RESOURCESTRING(FDecomptes, Log_ClosingNotPaid, "Non payé")
TARSEL_RESOURCESTRING(FDecomptes, Err_ClosingOverlap, "le contrat %s a déjà été clôturé au %s, dans la période décomptée")
TARSEL_RESOURCESTRING(FDecomptes, Log_ClosingContract, "    contrat: %d, TotAPayer=%s, Solde=%s, Seuil=%s, NSolde=%s")
TARSEL_RESOURCESTRING(FDecomptes, Log_NegativeBalance, "      Solde négatif")
TARSEL_RESOURCESTRING(FDecomptes, Log_DoNotPay, "      On ne paye pas")
TARSEL_RESOURCESTRING(FDecomptes, Log_Pay, "      On paye")
TARSEL_RESOURCESTRING(FDecomptes, Log_BelowThreshold, "      Solde positif < Seuil")
TARSEL_RESOURCESTRING(FDecomptes, Log_ZeroBalance, "      Solde nul")
TARSEL_RESOURCESTRING(FDecomptes, Log_NewProvision, "  Nouvelle provision pour \"%s\" (%d) : %s")
TARSEL_RESOURCESTRING(FDecomptes, Log_ProjectSales, "  VentesProjets pour bénef %d, soc %d")

namespace {

// For log lines only: a NULL amount becomes 0,00 or 0.00 depending on the default locale. The
// amounts written to the tables take another path, as numeric text, so the rounding here never
// reaches them.
QString money(const QVariant &v)
{
    return QLocale().toString(v.toDouble(), 'f', 2);
}

// Day first whatever the locale; an invalid date gives an empty string.
QString dateText(const QDate &d)
{
    return d.toString(QStringLiteral("dd/MM/yyyy"));
}

// The contracts the closing writes for: the beneficiary's active contracts of the company that the
// run computed.
const char *const contractsClosed =
    "SELECT DISTINCT c.idcontrat FROM liencontratbenef l JOIN contrats c ON c.idcontrat = l.idcontrat "
    "JOIN tmpctr t ON t.idcontrat = c.idcontrat "
    "WHERE l.idbeneficiaire = :b AND c.idsociete = :s AND c.isactive IS TRUE ORDER BY 1";

// Totals per (project, contract) as the run counted them, on top of the last totals before the
// contract's own period start.
const char *const projectTotals =
    "INSERT INTO ventesprojets (idprojet, idcontrat, datecloture, qte, ca) "
    "SELECT idprojet, idcontrat, :d, round(COALESCE(p.qte, 0) + COALESCE(n.qte, 0))::int, "
    "       round(COALESCE(p.ca, 0) + COALESCE(n.ca, 0), 2) "
    "FROM (SELECT idprojet, idcontrat, sum(qteeqtoadd::numeric) qte, sum(capourventesanterieures::numeric) ca "
    "        FROM tmpven WHERE idprojet IS NOT NULL AND idcontrat = ANY(:k::int[]) GROUP BY 1, 2) n "
    "FULL JOIN (SELECT DISTINCT ON (vp.idprojet, vp.idcontrat) vp.idprojet, vp.idcontrat, vp.qte, vp.ca::numeric ca "
    "             FROM ventesprojets vp JOIN tmpctr t ON t.idcontrat = vp.idcontrat "
    "            WHERE vp.idcontrat = ANY(:k::int[]) AND vp.datecloture < t.datedebutdecompte "
    "            ORDER BY vp.idprojet, vp.idcontrat, vp.datecloture DESC, vp.idvp DESC) p "
    "USING (idprojet, idcontrat)";

} // namespace

// Reaching the threshold exactly is enough: with choice 0, a total of 50 against a threshold of 50
// is paid and 49.99 is not. Choice -1 fails both halves of the test, so the amounts do not matter;
// choice 1 passes the first half, so they do not matter either.
bool StatementPaid(int payChoice, double totalPourSeuil, double seuil)
{
    return payChoice > 0 || (payChoice == 0 && totalPourSeuil >= seuil);
}

// The tests run in order of priority and the first that applies wins, so moving one changes which
// balances are carried.
TClosingBalance ClosingBalanceRule(bool negativeBalance, int payChoice, bool paid)
{
    // Tested before the pay choice: a contract at -12.50 keeps its -12.50 even when the user chose
    // to pay, because there is nothing to pay out on it.
    if (negativeBalance)
        return {true, resstr::FDecomptes::Log_NegativeBalance};
    if (payChoice < 0)
        return {true, resstr::FDecomptes::Log_DoNotPay};
    if (payChoice > 0)
        return {false, resstr::FDecomptes::Log_Pay};
    // The choice can only be 0 from here on, so paid is the outcome of the threshold comparison
    // alone.
    if (!paid)
        return {true, resstr::FDecomptes::Log_BelowThreshold};
    // Choice by threshold with the threshold reached: the contract restarts from 0.
    return {false, resstr::FDecomptes::Log_ZeroBalance};
}

// log is called without a check, in the catch block too, so it must hold a callable. It receives
// lines as the work goes on, including those for steps that a later error undoes.
bool CloseBeneficiaryPeriod(pg::PgConnection &conn, qint64 loadedRunId, int b, int s, int payChoice,
                            const QDate &periodStart, const QDate &closingDate,
                            const std::function<void(const QString &)> &log)
{
    Q_UNUSED(periodStart) // the run's own period starts, per contract, are what the closing uses
    const auto bs = [&](pg::PgParams p = {}) {
        // Adds the :b and :s that several queries share to whatever parameters are passed in.
        return p.set(QStringLiteral("b"), b).set(QStringLiteral("s"), s);
    };
    try {
        // Opened before the lock and the checks, so a refusal thrown by one of them leaves by the
        // same catch as a failed write, with no commit.
        pg::PgTransaction tx(conn);
        // 1. The run the caller loaded, still in the tables and not being replaced.
        if (!conn.selectValue(QStringLiteral("SELECT statements_try_lock(true)")).toBool())
            throw tarsel::Error(resstr::FDecomptes::Err_ClosingRunUnderWay);
        // tmprun must hold exactly one row, with the number of the run on the caller's screen.
        // Otherwise another calculation has refilled the result tables and the closing would book
        // amounts the user never saw.
        const pg::PgResult run = conn.exec(QStringLiteral("SELECT runid, datemax FROM tmprun"));
        if (run.rowCount() != 1 || run.value(0, 0).toLongLong() != loadedRunId)
            throw tarsel::Error(resstr::FDecomptes::Err_ResultsReplaced);
        // This date, not closingDate, is the key of the deletes, inserts and updates below.
        const QDate d = run.value(0, 1).toDate();

        // 2, 3.
        const pg::PgResult names = conn.exec(
            QStringLiteral("SELECT (SELECT nom FROM beneficiaires WHERE idbeneficiaire = :b), "
                           "(SELECT nom FROM societes WHERE idsociete = :s)"),
            bs());
        // Two subqueries without an outer FROM give exactly one row, with NULL for an id that is
        // not found, so row 0 can be read without counting.
        const QString benefName = names.value(0, 0).toString();
        log(resstr::FDecomptes::Log_ClosingOf.format(benefName, b, names.value(0, 1).toString(), s));
        if (closingDate != d)
            log(resstr::FDecomptes::Log_ClosingDateOfRun.format(dateText(d)));
        // A beneficiary without a name still shows up in the log: id 12 appears as <null-12>.
        log(resstr::FDecomptes::Log_ClosingBenef.format(
            benefName.isEmpty() ? QStringLiteral("<null-%1>").arg(b) : benefName, b));

        // 3. The amount and the decision of the printed statement.
        const pg::PgResult net = conn.exec(
            QStringLiteral("SELECT totdu, totalpourseuil, seuil FROM calculate_net_tarsel() "
                           "WHERE idbeneficiaire = :b AND idsociete = :s"),
            bs());
        // Without a row there is no amount to decide on; the closing stops before anything is
        // written.
        if (net.rowCount() == 0)
            throw tarsel::Error(resstr::FDecomptes::Err_ClosingNoResult);
        // The amount measured for the threshold (column 1) is compared, not the amount due (column
        // 0), which is only logged.
        const bool paid = StatementPaid(payChoice, net.value(0, 1).toDouble(), net.value(0, 2).toDouble());
        log(resstr::FDecomptes::Log_ClosingAmounts.format(money(net.value(0, 0)), money(net.value(0, 1)),
                                                          money(net.value(0, 2)),
                                                          paid ? resstr::FDecomptes::Log_ClosingPaid.text()
                                                               : resstr::FDecomptes::Log_ClosingNotPaid.text()));

        // The contracts whose rows of this date may be replaced. With none, ANY over an empty
        // array matches nothing and the deletes below touch no row.
        QList<int> k;
        const pg::PgResult kr = conn.exec(QString::fromLatin1(contractsClosed), bs());
        for (int i = 0; i < kr.rowCount(); ++i)
            k << kr.value(i, 0).toInt();
        const QString kArray = IntArrayLiteral(k);
        // The pair of parameters shared by the statements that work on this date and these
        // contracts.
        const pg::PgParams dk{{QStringLiteral("d"), d}, {QStringLiteral("k"), kArray}};

        // 4. A period that an earlier closing at another date already settled is not closed again.
        const pg::PgResult overlap = conn.exec(
            QStringLiteral("SELECT t.nom, c.datedernierecloture FROM contrats c JOIN tmpctr t USING (idcontrat) "
                           "WHERE c.idcontrat = ANY(:k::int[]) AND c.datedernierecloture >= t.datedebutdecompte "
                           "AND c.datedernierecloture <> :d ORDER BY c.idcontrat LIMIT 1"),
            dk);
        // Example: the period starts on 1 January and the run ends on 30 June. A contract last
        // closed on 31 March is refused, since that date falls inside the period. One last closed
        // on 30 June passes, which is what allows the same closing to be repeated, and one never
        // closed has a NULL date and passes too.
        if (overlap.rowCount() > 0)
            throw tarsel::Error(resstr::FDecomptes::Err_ClosingOverlap.format(overlap.value(0, 0).toString(),
                                                                              dateText(overlap.value(0, 1).toDate())));
        // Balances are kept per beneficiary and contract, so the delete also filters on the
        // beneficiary: another beneficiary sharing a contract keeps its rows.
        conn.exec(QStringLiteral("DELETE FROM benefcontrats WHERE idbeneficiaire = :b AND datecloture = :d "
                                 "AND idcontrat = ANY(:k::int[])"),
                  pg::PgParams(dk).set(QStringLiteral("b"), b));

        // 5. Balances carried.
        const pg::PgResult rows = conn.exec(
            QStringLiteral("SELECT idcontrat, solde, nsolde, nsolde::numeric::text, nsolde < 0 FROM tmpbenef "
                           "WHERE idbeneficiaire = :b AND idsoc = :s ORDER BY lettrage, numctr"),
            bs());
        // The new balance is fetched twice, as a value for the log and as numeric text for
        // storage, so that it does not pass through a double. Its sign is tested by the database
        // for the same reason.
        for (int i = 0; i < rows.rowCount(); ++i) {
            const int c = rows.value(i, 0).toInt();
            // TotAPayer and Seuil belong to the whole statement and repeat on each contract line;
            // Solde and NSolde are the contract's own.
            log(resstr::FDecomptes::Log_ClosingContract.format(c, money(net.value(0, 0)), money(rows.value(i, 1)),
                                                               money(net.value(0, 2)), money(rows.value(i, 2))));
            const TClosingBalance rule = ClosingBalanceRule(rows.value(i, 4).toBool(), payChoice, paid);
            log(rule.logLine);
            // With choice 0 and the threshold not reached, a new balance of 37.125 is stored as
            // 37.125; once paid, 0 is stored. A NULL balance is stored as 0.
            const QString stored = rule.keepsBalance && !rows.isNull(i, 3) ? rows.text(i, 3) : QStringLiteral("0");
            conn.exec(QStringLiteral("INSERT INTO benefcontrats (idbeneficiaire, idcontrat, solde, datecloture) "
                                     "VALUES (:b, :c, :solde, :d)"),
                      {{QStringLiteral("b"), b}, {QStringLiteral("c"), c},
                       {QStringLiteral("solde"), QVariant::fromValue(pg::PgNumeric{stored})}, {QStringLiteral("d"), d}});
            // The next closing compares this date with the start of its own period to detect an
            // overlap.
            conn.exec(QStringLiteral("UPDATE contrats SET datedernierecloture = :d WHERE idcontrat = :c"),
                      {{QStringLiteral("d"), d}, {QStringLiteral("c"), c}});
        }

        // 6. Provisions: only the contracts that get a new one lose those of this date.
        conn.exec(QStringLiteral("DELETE FROM provisions WHERE datecloture = :d AND idcontrat = ANY(:k::int[])"), dk);
        const pg::PgResult ctrs = conn.exec(
            QStringLiteral("SELECT idcontrat, nom, retours, retours::numeric::text FROM tmpctr "
                           "WHERE idcontrat = ANY(:k::int[]) ORDER BY idcontrat"),
            {{QStringLiteral("k"), kArray}});
        for (int i = 0; i < ctrs.rowCount(); ++i) {
            log(resstr::FDecomptes::Log_NewProvision.format(ctrs.value(i, 1).toString(), ctrs.value(i, 0).toInt(),
                                                            money(ctrs.value(i, 2))));
            // A NULL in retours stays NULL in the provision instead of turning into 0.
            conn.exec(QStringLiteral("INSERT INTO provisions (idcontrat, datecloture, montant) VALUES (:c, :d, :m)"),
                      {{QStringLiteral("c"), ctrs.value(i, 0)}, {QStringLiteral("d"), d},
                       {QStringLiteral("m"), ctrs.isNull(i, 3) ? QVariant()
                                                               : QVariant::fromValue(pg::PgNumeric{ctrs.text(i, 3)})}});
        }
        // The provisions to release are those the run listed in tmpprovisions, not those matching
        // a date, so the ones just inserted are not released by this statement.
        conn.exec(QStringLiteral("UPDATE provisions SET dateliberation = :d WHERE idprov IN "
                                 "(SELECT idprov FROM tmpprovisions WHERE idcontrat = ANY(:k::int[]))"),
                  dk);

        // 7. Project totals.
        conn.exec(QStringLiteral("DELETE FROM ventesprojets WHERE datecloture = :d AND idcontrat = ANY(:k::int[])"), dk);
        log(resstr::FDecomptes::Log_ProjectSales.format(b, s));
        // The full join keeps projects found on one side only. A project with 120 at its last
        // total and 30 in this run gets 150; without sales in this run it carries 120 forward;
        // without an earlier total it starts at 30.
        conn.exec(QString::fromLatin1(projectTotals), dk);

        // The last step, so true is returned only once the whole closing is in the database.
        tx.commit();
        return true;
    } catch (const std::exception &e) {
        // The transaction object has already gone out of scope here, so the log line is written
        // after the work was abandoned, and it is the caller's only account of the reason.
        log(resstr::FDecomptes::Log_ClosingAborted.format(tarsel::errorText(e)));
        return false;
    }
}
