#pragma once
// The castings summary of a release ("Info castings"), on landscape A4: the title line
// "NbTitres forcé : [nbtitres]" and the cross-table of the release's titles × the numbers of the
// contracts holding them, each cell the contract's ratio on the title (a Null or 0 ratio counts 100).

#include "platform/report/ReportLayout.h"

class QWidget;
namespace pg {
class PgConnection;
}

struct InfoCastingsData
{
    int nbtitres = 0;        // the release's nbtitres; 0 when Null or when the release is not found
    report::Table castings;  // nom (title), numero (contract), ratio
};

InfoCastingsData ReadInfoCastings(pg::PgConnection &connection, int idsupport);
report::Report InfoCastingsReport(const InfoCastingsData &data);
report::Layout LayoutInfoCastings(pg::PgConnection &connection, int idsupport);
void WriteInfoCastingsPdf(pg::PgConnection &connection, int idsupport, const QString &path);

namespace ui {
class ReportPreview;
}
// The preview of the release's summary, owned by parent (on the data module's connection without one).
// A failing query throws before any window opens.
void ShowInfoCastings(QWidget *parent, int idsupport);
ui::ReportPreview *ShowInfoCastings(QWidget *parent, pg::PgConnection &connection, int idsupport);
