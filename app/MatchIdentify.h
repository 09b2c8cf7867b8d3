#pragma once
// The identify dialogs behind the matching window's ask mode: each group of sales lines is shown in
// TFAskIdentifieSupport or TFAskIdentifieTitre, the list settled on the closest name, and the dialog's
// result becomes the loop's answer.

#include "imports/ui/MatchSales.h"

#include <QString>

class TCodes;
namespace grid {
class TGrid;
}
namespace pg {
class PgConnection;
}

// Types text into the grid's incremental search on column, one more character at a time up to
// maxChars: a character after which some name still starts with the typed text (case ignored) moves
// the focus to the first such row, one after which none does is refused. The focused row is then
// scrolled to the middle of the visible rows.
void IncrementalSearch(grid::TGrid *grid, const QString &column, const QString &text, int maxChars);

// The factory of the ask mode for the matching window of one import. codes: the registry the
// window registers with, so that the release dialog's own registrations keep its caches right.
TFMatchSales::IdentifyFactory IdentifyDialogsFactory(pg::PgConnection &conn, TCodes &codes, int idImport);
