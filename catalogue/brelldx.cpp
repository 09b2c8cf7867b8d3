/*
 * Copies a grid view into the exporter in two passes: the visible columns become typed fields,
 * then each row the model lists is written through those same fields. The caption is the link
 * between the passes, as it both declares a field and addresses it in SetValue. ExportGridToXlsx
 * only completes the file name and hands over to ExportGridRowsToXlsx.
 */
#include "catalogue/brelldx.h"

#include "catalogue/BrellExporter.h"
#include "platform/grid/Grid.h"
#include "platform/messages/Messages.h"

void ExportGridRowsToXlsx(const QString &fileName, const grid::TGrid &view)
{
    TBrellExporter e;
    e.FWantExcel = true;
    e.FFileName = fileName;
    const grid::GridModel *m = view.model();
    // Holds the columns that were given a field, so the row pass never sets a value for one left
    // out.
    QList<int> cols;
    for (int c : view.visibleColumns()) {
        const QString caption = m->columnCaption(c);
        const grid::ColumnKind kind = m->data().def(c).kind;
        switch (kind) {
        case grid::ColumnKind::Text: e.AddString(caption, caption); break;
        case grid::ColumnKind::Integer: e.AddInteger(caption, caption); break;
        case grid::ColumnKind::Boolean: e.AddBoolean(caption, caption); break;
        case grid::ColumnKind::Float: e.AddFloat(caption, caption); break;
        case grid::ColumnKind::Date:
        case grid::ColumnKind::DateTime: e.AddDate(caption, caption); break;
        default:
            // a kind added to the grid without a field type here
            ui::ShowMessage(QStringLiteral("Unknown field type %1 ").arg(int(kind)));
            // Continues the column loop, not the switch, and so skips the append to cols below.
            continue;
        }
        cols << c;
    }
    e.WriteHeader();
    for (qint64 r : m->orderedRows()) {
        e.NewLine();
        for (int c : cols)
            e.SetValue(m->columnCaption(c), m->data().value(r, c));
    }
    e.SaveFile();
}

void ExportGridToXlsx(const QString &AFileName, const grid::TGrid &AView)
{
    QString name = AFileName;
    if (!name.endsWith(QLatin1String(".xls"), Qt::CaseInsensitive) && !name.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive))
        name += QStringLiteral(".xlsx");
    ExportGridRowsToXlsx(name, AView);
}
