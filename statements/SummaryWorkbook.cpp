/*
 * Runs one query over the current results and writes them as a sheet with formulas, each stored
 * with a cached value computed here. The query's order makes the rows of one company and
 * beneficiary adjacent, and the writing loop depends on that: a change of either id closes the
 * open block with a subtotal row and starts the next. Money is carried as whole cents until it is
 * written, so the cached subtotals are integer sums. The column numbers read in the loop must
 * follow the query's select list.
 */
#include "statements/SummaryWorkbook.h"

#include "platform/pg/PgConnection.h"
#include "platform/text/Wtool32.h"
#include "platform/workbook/WorkbookWriter.h"

#include <array>

namespace {

// One row per active computed contract and beneficiary with results on it. Amounts of the formulas'
// cached values are computed here in decimal: ROUND of a spreadsheet rounds halves away from zero,
// as round(numeric) does.
const char *const summaryRows =
    "WITH r AS ("
    "  SELECT s.nom AS nomsoc, ar.nom AS artistname, COALESCE(NULLIF(c.nomexterne, ''), c.numero) AS numcontrat,"
    "         tb.nombenef, tb.idbeneficiaire AS idbenef, t.idcontrat, t.idsociete,"
    "         COALESCE(NULLIF(left(trim(c.lettrage), 1), ''), '_') AS lettrage,"
    "         arrondis(t.brut::numeric) AS droits, arrondis(t.retours::numeric) AS ppr,"
    "         arrondis(t.ppr::numeric) AS reint,"
    "         tb.partn::numeric / tb.partd::numeric AS part,"
    "         tb.mvts, tb.soldepre, tb.nsolde,"
    "         n.csgi, n.csgni, n.rds, n.preluniquesolidarite, n.prelsoc, n.capssolidarite, n.capsrsa"
    "  FROM tmpctr t"
    "  JOIN contrats c ON c.idcontrat = t.idcontrat AND c.isactive IS TRUE"
    "  JOIN tmpbenef tb ON tb.idcontrat = t.idcontrat AND tb.idsoc = t.idsociete"
    "  LEFT JOIN societes s ON s.idsociete = t.idsociete"
    "  LEFT JOIN artists ar ON ar.idad = c.idad"
    "  LEFT JOIN calculate_net_tarsel() n ON n.idbeneficiaire = tb.idbeneficiaire AND n.idsociete = tb.idsoc) "
    "SELECT nomsoc, artistname, numcontrat, nombenef, idbenef, idcontrat, idsociete, lettrage,"
    "       droits, -ppr AS mppr, reint, part::float8 AS part,"
    "       round(droits * part, 2) AS m, round(-ppr * part, 2) AS n, round(reint * part, 2) AS o,"
    "       mvts, soldepre, LEAST(nsolde, 0) AS s, GREATEST(nsolde, 0) AS t,"
    "       csgi, csgni, rds, preluniquesolidarite, prelsoc, capssolidarite, capsrsa "
    "FROM r ORDER BY nomsoc, nombenef, idsociete, idbenef, COALESCE(artistname, ''), numcontrat, idcontrat";

// Zero-based sheet columns in the same order as headers, from A as 0 to AB as 27: a column added
// to one has to be added to the other at the same place.
enum Col { A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z, AA, AB };

struct Header { const char *text; double pixels; };
const Header headers[] = {
    {"Société", 120}, {"Totaux", 120}, {"Artiste", 120}, {"IdBénéficiaire", 80}, {"Bénéficiaire", 120},
    {"Contrat", 160}, {"N° contrat", 80}, {"X-Coll", 0}, {"Droits bruts (contrat)", 80}, {"PPR (contrat)", 80},
    {"Réintégration PPR (contrat)", 80}, {"Part bénéf.", 80}, {"Droits bruts (bénéficiaire)", 80},
    {"PPR (bénéficiaire)", 80}, {"Réintégration PPR (bénéficiaire)", 80}, {"Droits bénéficiaire", 80},
    {"Versements assujettis", 0}, {"Solde antér.", 80}, {"Total à reporter", 80}, {"Total à payer (contrat)", 80},
    {"Total à payer (bénéf.)", 80}, {"CSG imposable", 80}, {"CSG non-imposable", 80}, {"RDS", 80},
    {"Prélèvement unique de solidarité", 80}, {"Prélèvement social", 80}, {"CAPS solidarité", 80}, {"CAPS RSA", 80},
};

// Rows are counted from 0 here but from 1 in a formula, so cell(P, 1) is P2.
QString cell(int column, int row)
{
    return SpreadsheetColumnName(column) + QString::number(row + 1);
}

// Amounts as exact cents of the decimal text, so that sums cached beside the formulas are exact.
qint64 cents(const pg::PgResult &r, int row, int col)
{
    return r.toCurrencyRaw(row, col, 2);
}

double money(qint64 cents)
{
    return double(cents) / 100.0;
}

} // namespace

QString SummaryWorkbookPath(pg::PgConnection &connection, const QString &folder)
{
    const QString prefix = connection.selectValue(QStringLiteral("SELECT prefixbackup FROM config LIMIT 1")).toString();
    return folder + SafeFileName(prefix) + QStringLiteral("_Synthèse bénéficiaires.xlsx");
}

void WriteSummaryWorkbook(pg::PgConnection &connection, const QString &path)
{
    const pg::PgResult rows = connection.exec(QString::fromLatin1(summaryRows));

    workbook::WorkbookWriter book;
    workbook::WorksheetWriter &ws = book.addSheet(QStringLiteral("Bénéficiaires"));
    const QString accountingCode = QStringLiteral("_(* #,##0.00 \"€\"_);_(-* #,##0.00 \"€\";_(* \"-\"?? \"€\"_);_(@_)");
    const workbook::FormatId bold = book.addFormat({QString(), true});
    // The percent sign in the format multiplies by 100 for display only: the cell keeps 0.5, shows
    // 50.00 %, and the ROUND formulas multiply by 0.5.
    const workbook::FormatId percent = book.addFormat({QStringLiteral("0.00\" \"%")});
    const workbook::FormatId accounting = book.addFormat({accountingCode});
    const workbook::FormatId boldAccounting = book.addFormat({accountingCode, true});

    for (int c = A; c <= AB; ++c) {
        ws.text(0, c, QString::fromUtf8(headers[c].text), bold);
        // A width of 0 in headers leaves the column at its default; 120 pixels become 120 / 7,
        // about 17.1 characters.
        if (headers[c].pixels > 0)
            ws.setColumnWidth(c, c, headers[c].pixels / 7.0); // pixels of the default font to characters
    }
    ws.freezePanes(1, 0);

    int row = 1;
    int first = -1;     // first detail row of the open block
    int blockSoc = 0, blockBenef = 0;
    QString blockSocName, blockBenefName;
    std::array<qint64, 5> sums{}; // P, Q, R, S, T in cents
    std::array<double, 7> contributions{};
    // When this runs, row is the free row right below the block's details. With first 1 and row 4
    // the details are rows 1 to 3, and column P gets SUM(P2:P4).
    const auto closeBlock = [&] {
        ws.text(row, A, blockSocName, bold);
        ws.text(row, B, blockBenefName, bold);
        for (int c = C; c <= O; ++c)
            ws.blank(row, c, bold);
        const int last = row - 1;
        for (int i = 0; i < 5; ++i)
            ws.formula(row, P + i, QStringLiteral("SUM(%1:%2)").arg(cell(P + i, first), cell(P + i, last)), money(sums[size_t(i)]),
                       boldAccounting);
        // U has no detail cells: it repeats the sum of column T, so the amount for the beneficiary
        // stands only on the subtotal row.
        ws.formula(row, U, QStringLiteral("SUM(%1:%2)").arg(cell(T, first), cell(T, last)), money(sums[4]), boldAccounting);
        // Contributions belong to the beneficiary and company pair, by which the query joins them,
        // so they are written once, from the block's last row, and not added up over its
        // contracts.
        for (int i = 0; i < 7; ++i)
            ws.number(row, V + i, contributions[size_t(i)], bold);
        ++row;
    };

    for (int i = 0; i < rows.rowCount(); ++i) {
        const int soc = rows.value(i, 6).toInt();
        const int benef = rows.value(i, 4).toInt();
        // Blocks are a beneficiary of a company, never a name: two people of one name stay apart.
        if (first < 0 || soc != blockSoc || benef != blockBenef) {
            if (first >= 0)
                closeBlock();
            first = row;
            // Ids and names are kept apart from the result rows because closeBlock runs when i
            // already stands on the first row of the next block.
            blockSoc = soc;
            blockBenef = benef;
            blockSocName = rows.text(i, 0);
            blockBenefName = rows.text(i, 3);
            sums = {};
        }
        // Names are data: always plain text, whatever they begin with.
        ws.text(row, A, rows.text(i, 0));
        ws.text(row, C, rows.text(i, 1));
        ws.number(row, D, benef);
        ws.text(row, E, rows.text(i, 3));
        ws.text(row, F, rows.text(i, 2));
        ws.number(row, G, rows.value(i, 5).toInt());
        ws.text(row, H, rows.text(i, 7));
        ws.number(row, I, money(cents(rows, i, 8)));
        ws.number(row, J, money(cents(rows, i, 9)));
        ws.number(row, K, money(cents(rows, i, 10)));
        ws.number(row, L, rows.value(i, 11).toDouble(), percent);
        // The query has already turned the sign of n, so P is a plain sum: rights of 1000, a PPR
        // of 200, a reintegration of 50 and a share of 0.5 give 500 - 100 + 25 = 425.
        const qint64 m = cents(rows, i, 12), n = cents(rows, i, 13), o = cents(rows, i, 14);
        ws.formula(row, M, QStringLiteral("ROUND(%1*%2,2)").arg(cell(I, row), cell(L, row)), money(m), accounting);
        ws.formula(row, N, QStringLiteral("ROUND(%1*%2,2)").arg(cell(J, row), cell(L, row)), money(n), accounting);
        ws.formula(row, O, QStringLiteral("ROUND(%1*%2,2)").arg(cell(K, row), cell(L, row)), money(o), accounting);
        const std::array<qint64, 5> values{m + n + o, cents(rows, i, 15), cents(rows, i, 16), cents(rows, i, 17),
                                           cents(rows, i, 18)};
        ws.formula(row, P, QStringLiteral("%1+%2+%3").arg(cell(M, row), cell(N, row), cell(O, row)), money(values[0]),
                   accounting);
        // S and T split one balance by its sign: -30 gives S -30 and T 0, while 30 gives S 0 and T
        // 30. The subtotals therefore show both sides apart instead of netting contracts against
        // each other.
        for (int k = 1; k < 5; ++k)
            ws.number(row, P + k, money(values[size_t(k)]), accounting);
        for (int k = 0; k < 5; ++k)
            sums[size_t(k)] += values[size_t(k)];
        // Read with four decimals, unlike the amounts: a raw 92000 stands for 9.2.
        for (int k = 0; k < 7; ++k)
            contributions[size_t(k)] = double(rows.toCurrencyRaw(i, 19 + k, 4)) / 10000.0;
        ++row;
    }
    // The loop closes a block only on meeting the next one, so the last is closed here. With no
    // results the sheet holds just its header row.
    if (first >= 0)
        closeBlock();
    book.save(path);
}
