/*
 * Builds the printed list of balances in three stages: a query fills a table, the table becomes a
 * report description, and the layout step turns that description into pages. The PDF writer and
 * the preview both go through LayoutBalances, so they share one query and one design. Texts that
 * depend on a row or a page number are stored as functions taking a context, while the title,
 * headings and print time are fixed strings set when the description is built.
 */
#include "catalogue/BalancesReport.h"

#include "catalogue/SheetTexts.h"
#include "foundation/DataModule.h"
#include "platform/pg/PgConnection.h"
#include "platform/report/ReportRender.h"
#include "platform/ui/ReportPreview.h"

namespace {

const QString kCaption = QStringLiteral("Impression des comptes bénéficiaires");

// Each value is an index into rep.styles, so the order here must match the list assigned in
// BalancesReport. Inserting a style in only one of the two shifts the look of the texts after it.
enum Styles { kText, kTitle, kHeading, kHeadingRight, kAmount, kFooter, kFooterRight, kWrap };

// Columns: artist, beneficiary, contract number, balance; 190 mm in all.
constexpr double kX[] = {0, 55, 115, 160, 190};

// Column c runs from kX[c] to kX[c + 1], so only 0 to 3 are valid. For example, cell(2, 5) starts
// at 115 and is 160 - 115 = 45 wide.
QRectF cell(int column, double height)
{
    return QRectF(kX[column], 0, kX[column + 1] - kX[column], height);
}

} // namespace

report::Table ReadBalances(pg::PgConnection &connection)
{
    // The left joins keep a balance whose contract, artist or beneficiary is not found; the
    // columns concerned are then null. PostgreSQL puts null names last in this ascending order.
    return sheets::TableOf(connection.exec(QStringLiteral(
        "SELECT a.nom AS nomad, b.nom AS nombenef, c.numero, bc.solde "
        "FROM benefcontrats bc "
        "LEFT JOIN contrats c ON c.idcontrat = bc.idcontrat "
        "LEFT JOIN artists a ON a.idad = c.idad "
        "LEFT JOIN beneficiaires b ON b.idbeneficiaire = bc.idbeneficiaire "
        "ORDER BY nomad, nombenef")));
}

report::Report BalancesReport(const report::Table &balances, const QDateTime &printedAt)
{
    report::Report rep;
    report::Style title;
    title.pointSize = 14;
    title.bold = true;
    title.align = Qt::AlignCenter;
    report::Style heading;
    heading.bold = true;
    heading.fill = QColor(225, 225, 225);
    // Copied once bold and fill are set, so later changes to heading would not reach it.
    report::Style headingRight = heading;
    headingRight.align = Qt::AlignRight | Qt::AlignVCenter;
    report::Style amount;
    amount.align = Qt::AlignRight | Qt::AlignVCenter;
    report::Style footer;
    footer.pointSize = 8;
    report::Style footerRight = footer;
    footerRight.align = Qt::AlignRight | Qt::AlignVCenter;
    // Names and numbers wrap rather than lose their end.
    report::Style wrap;
    wrap.wrap = true;
    rep.styles = {report::Style{}, title, heading, headingRight, amount, footer, footerRight, wrap};

    report::Page page;
    page.title.name = QStringLiteral("title");
    page.title.height = 14;
    page.title.texts.push_back({QRectF(0, 0, 190, 10), QStringLiteral("Solde des comptes"), {}, kTitle});

    report::DataBand lines;
    // The band holds its own copy of the table, so the report does not depend on the caller's
    // argument staying alive.
    lines.data = std::make_shared<report::Table>(balances);
    lines.header.name = QStringLiteral("heading");
    lines.header.height = 6;
    const QString headings[] = {QStringLiteral("Ayant droit"), QStringLiteral("Bénéficiaire"),
                                QStringLiteral("Numéro de contrat"), QStringLiteral("Solde")};
    for (int c = 0; c < 4; ++c)
        lines.header.texts.push_back({cell(c, 6), headings[c], {}, c == 3 ? kHeadingRight : kHeading});
    lines.header.lines.push_back({QLineF(0, 6, 190, 6)});
    lines.row.name = QStringLiteral("balance");
    lines.row.height = 5;
    const char *columns[] = {"nomad", "nombenef", "numero"};
    // Each function captures its column name by value, because it runs after this loop and the
    // local array are gone.
    for (int c = 0; c < 3; ++c)
        lines.row.texts.push_back({cell(c, 5), QString(),
                                   [column = QString::fromLatin1(columns[c])](const report::Context &ctx) {
                                       return ctx.value(column).toString();
                                   },
                                   kWrap});
    lines.row.texts.push_back({cell(3, 5), QString(),
                               [](const report::Context &ctx) { return sheets::MoneyText(ctx.value(QStringLiteral("solde"))); },
                               kAmount});
    page.body.parts.push_back(std::move(lines));

    page.pageFooter.name = QStringLiteral("pageFooter");
    page.pageFooter.height = 8;
    page.pageFooter.lines.push_back({QLineF(0, 1, 190, 1)});
    page.pageFooter.texts.push_back({QRectF(0, 2, 120, 5),
                                     QStringLiteral("Solde des comptes au %1 à %2")
                                         .arg(printedAt.date().toString(QStringLiteral("dd/MM/yyyy")),
                                              printedAt.time().toString(QStringLiteral("HH:mm:ss"))),
                                     {}, kFooter});
    page.pageFooter.texts.push_back({QRectF(130, 2, 60, 5), QString(),
                                     [](const report::Context &ctx) {
                                         // The page total is known only once the rows are laid
                                         // out, hence a function here and not a fixed string.
                                         return QStringLiteral("Page %1 sur %2").arg(ctx.page()).arg(ctx.totalPages());
                                     },
                                     kFooterRight});
    rep.pages.push_back(std::move(page));
    return rep;
}

report::Layout LayoutBalances(pg::PgConnection &connection, const QDateTime &printedAt)
{
    return report::layOut(BalancesReport(ReadBalances(connection), printedAt));
}

void WriteBalancesPdf(pg::PgConnection &connection, const QString &path, const QDateTime &printedAt)
{
    report::writePdf(LayoutBalances(connection, printedAt), path, kCaption);
}

ui::ReportPreview *ShowBalances(QWidget *parent)
{
    // DM and its connection must already exist, as both are dereferenced here.
    return ShowBalances(parent, *DM->PgConnection1);
}

ui::ReportPreview *ShowBalances(QWidget *parent, pg::PgConnection &connection)
{
    return ui::showReportPreview(LayoutBalances(connection), kCaption, parent);
}
