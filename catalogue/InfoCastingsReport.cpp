/*
 * Builds the castings cross-table of one release and lays it out for a PDF or an on-screen
 * preview. ReadInfoCastings turns two queries into plain data, InfoCastingsReport describes the
 * page from that data without touching the database, and LayoutInfoCastings chains the two. The
 * PDF and the preview both start from that layout, so they show the same content.
 */
#include "catalogue/InfoCastingsReport.h"
#include "catalogue/SheetTexts.h"

#include "foundation/DataModule.h"
#include "platform/pg/PgConnection.h"
#include "platform/report/ReportRender.h"
#include "platform/ui/ReportPreview.h"

namespace {

const QString kCaption = QStringLiteral("Info castings");

// These values are positions in rep.styles; a style added here needs its entry at the same place
// in the list InfoCastingsReport builds.
enum Styles { kText, kTitle, kHeading, kTitleName, kRatio };

// A ratio as the castings grid shows its shares: at most two decimals, a decimal comma.
QString ratioText(double ratio)
{
    // Two decimals are forced first, so that trimming zeros stops at the point: 100 gives
    // "100.00", then "100." and "100", keeping its own zeros. 12.5 ends as "12,5" and 33.333 as
    // "33,33".
    QString s = QString::number(ratio, 'f', 2);
    while (s.endsWith(u'0'))
        s.chop(1);
    if (s.endsWith(u'.'))
        s.chop(1);
    return s.replace(u'.', u',');
}

} // namespace

InfoCastingsData ReadInfoCastings(pg::PgConnection &connection, int idsupport)
{
    InfoCastingsData data;
    const pg::PgParams id{{QStringLiteral("idsupport"), idsupport}};
    data.nbtitres = connection.selectValue(QStringLiteral("SELECT nbtitres FROM supports WHERE idsupport = :idsupport"), id).toInt();
    // The left joins keep a title without any contract: its row has a null numero and, through
    // COALESCE, a ratio of 100.
    data.castings = sheets::TableOf(connection.exec(QStringLiteral(
        "SELECT t.nom, c.numero, COALESCE(NULLIF(tc.ratio, 0), 100) AS ratio "
        "FROM titresupport ts "
        "JOIN titres t ON t.idtitre = ts.idtitre "
        "LEFT JOIN titrecontrat tc ON tc.idtitre = ts.idtitre "
        "LEFT JOIN contrats c ON c.idcontrat = tc.idcontrat "
        "WHERE ts.idsupport = :idsupport "
        "ORDER BY t.nom, c.numero"), id));
    return data;
}

report::Report InfoCastingsReport(const InfoCastingsData &data)
{
    report::Report rep;
    rep.variables.insert(QStringLiteral("nbtitres"), data.nbtitres);
    report::Style title;
    title.pointSize = 12;
    title.bold = true;
    report::Style heading;
    heading.bold = true;
    heading.frame = true;
    heading.fill = QColor(225, 225, 225);
    heading.align = Qt::AlignCenter;
    report::Style name;
    name.frame = true;
    report::Style ratio;
    ratio.frame = true;
    ratio.align = Qt::AlignRight | Qt::AlignVCenter;
    // The order follows the Styles enum, from kText at 0 to kRatio at 4.
    rep.styles = {report::Style{}, title, heading, name, ratio};

    report::Page page;
    page.orientation = QPageLayout::Landscape;
    page.title.name = QStringLiteral("title");
    page.title.height = 14;
    page.title.texts.push_back({QRectF(0, 0, 150, 8), QString(),
                                [](const report::Context &c) {
                                    return QStringLiteral("NbTitres forcé : %1").arg(c.variable(QStringLiteral("nbtitres")).toInt());
                                },
                                kTitle});
    report::CrossTab cross;
    // The table is copied into shared ownership, so the report does not depend on the lifetime of
    // data.
    cross.data = std::make_shared<report::Table>(data.castings);
    cross.rowColumn = QStringLiteral("nom");
    cross.columnColumn = QStringLiteral("numero");
    cross.valueColumn = QStringLiteral("ratio");
    cross.sorted = true;
    cross.rowHeaderWidth = 80;
    cross.cellWidth = 27;
    cross.headerStyle = kHeading;
    cross.rowHeaderStyle = kTitleName;
    cross.cellStyle = kRatio;
    cross.format = ratioText;
    page.body.parts.push_back(std::move(cross));
    rep.pages.push_back(std::move(page));
    return rep;
}

report::Layout LayoutInfoCastings(pg::PgConnection &connection, int idsupport)
{
    return report::layOut(InfoCastingsReport(ReadInfoCastings(connection, idsupport)));
}

void WriteInfoCastingsPdf(pg::PgConnection &connection, int idsupport, const QString &path)
{
    report::writePdf(LayoutInfoCastings(connection, idsupport), path, kCaption);
}

void ShowInfoCastings(QWidget *parent, int idsupport)
{
    // Dereferences DM and its PgConnection1, so the data module must exist before this overload is
    // called.
    ShowInfoCastings(parent, *DM->PgConnection1, idsupport);
}

ui::ReportPreview *ShowInfoCastings(QWidget *parent, pg::PgConnection &connection, int idsupport)
{
    return ui::showReportPreview(LayoutInfoCastings(connection, idsupport), kCaption, parent);
}
