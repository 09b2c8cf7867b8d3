// Pictures of the castings summary on the demonstration database (run by hand; not a test): the PDF
// of the release whose titles have the most contracts, its first page as PNG (pdftoppm), and the
// preview window.
//   TARSEL_TEST_PG=... xvfb-run -a tarsel-infocastings-shot <folder>
#include "catalogue/InfoCastingsReport.h"
#include "platform/ui/ReportPreview.h"
#include "tests/support/Shots.h"

#include <QProcess>

#include <cstdio>
#include <stdexcept>

int main(int argc, char **argv)
{
    return shots::runOnDemo(argc, argv, QStringLiteral("/tmp/tarsel-shots"), [](pg::PgConnection &conn, const QString &out) {
        const int id = conn.selectValue(QStringLiteral(
                               "SELECT ts.idsupport FROM titresupport ts JOIN titrecontrat tc ON tc.idtitre = ts.idtitre "
                               "GROUP BY ts.idsupport ORDER BY count(DISTINCT tc.idcontrat) DESC, count(*) DESC, ts.idsupport LIMIT 1"))
                           .toInt();
        const QString pdf = out + QStringLiteral("/infocastings.pdf");
        WriteInfoCastingsPdf(conn, id, pdf);
        std::printf("%s (release %d)\n", qPrintable(pdf), id);
        const int rc = QProcess::execute(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("80"),
                                                                      QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                                                      QStringLiteral("1"), QStringLiteral("-singlefile"), pdf,
                                                                      out + QStringLiteral("/infocastings-page1")});
        if (rc != 0)
            throw std::runtime_error("pdftoppm failed");
        std::printf("%s/infocastings-page1.png\n", qPrintable(out));
        QWidget parent;
        ui::ReportPreview *preview = ShowInfoCastings(&parent, conn, id);
        preview->resize(1200, 800);
        shots::settle();
        shots::shoot(preview, out + QStringLiteral("/infocastings-preview.png"));
    });
}
