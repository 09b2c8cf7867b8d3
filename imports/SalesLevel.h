#pragma once
// The record level "sales" that sales filters fill: its 59 field definitions and 16 global values.
// The sales import wizard registers it on each engine it creates; tools and tests register the same.

#include "importer/brellImporter.h"

#include <QVariant>

#include <array>

// The 16 global values "gstr1".."gstr3", "gint1".."gint3", "gflt1".."gflt10", in that order.
using TSalesGlobals = std::array<QVariant, 16>;

// Registers the level "sales" (no parent), its definitions (bound by name to the columns of the sales
// staging table: "idrelease" to "idsupport", "units" to "qte"...; "skipstr*", "str*", "int*", "flt*"
// unbound) and the globals stored in `globals` (reset by the registration). Returns the level.
TImpLevel *RegisterSalesLevel(TImporter &engine, TSalesGlobals &globals);
