// Pictures of the printed sheets on the demonstration database (run by hand; not a test): the PDFs of
// the balances and of the sheet of the beneficiary with the most contracts, and each of their pages as
// PNG (pdftoppm).
//   TARSEL_TEST_PG=... xvfb-run -a tarsel-sheets-shot <folder>
#include "catalogue/BalancesReport.h"
#include "catalogue/BeneficiarySheet.h"
#include "tests/support/Shots.h"

#include <QProcess>

#include <cstdio>
#include <stdexcept>

namespace {

void pages(const QString &pdf, const QString &prefix)
{
    if (QProcess::execute(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("80"), pdf, prefix}) != 0)
        throw std::runtime_error("pdftoppm failed");
    std::printf("%s-*.png\n", qPrintable(prefix));
}

} // namespace

int main(int argc, char **argv)
{
    return shots::runOnDemo(argc, argv, QStringLiteral("/tmp/tarsel-shots"), [](pg::PgConnection &conn, const QString &out) {
        const QString balances = out + QStringLiteral("/balances.pdf");
        WriteBalancesPdf(conn, balances);
        pages(balances, out + QStringLiteral("/balances"));
        const int id = conn.selectValue(QStringLiteral("SELECT idbeneficiaire FROM liencontratbenef GROUP BY idbeneficiaire "
                                                       "ORDER BY count(*) DESC, idbeneficiaire LIMIT 1"))
                           .toInt();
        const QString sheet = out + QStringLiteral("/beneficiary.pdf");
        WriteBeneficiarySheetPdf(conn, id, sheet);
        std::printf("%s (beneficiary %d)\n", qPrintable(sheet), id);
        pages(sheet, out + QStringLiteral("/beneficiary"));
    });
}
