/*
 * Gives the projets list its catalogue and its display texts. The callback is empty, so it leaves
 * field names unchanged and registers no join. A computed field would need a table of
 * SLComputedField rows and a callback that hands it to ApplyComputedField. Each catalogue field
 * has its pair of texts here, keyed by the field name.
 */
#pragma once
#include "catalogue/slh_common.h"

std::unique_ptr<TSLTable> CreateSLTable_Projets();

// Keeps a callback that does nothing so that the class offers the same two static methods as the
// other list helpers.
class TSmartListHelper_Projets
{
public:
    // Each call builds a new table, which the caller owns.
    static std::unique_ptr<TSLTable> CreateSLTable() { return CreateSLTable_Projets(); }
    // every field is a column of projets
    static void AddFieldCallback(TfrmSmartList *, QString &) {}
};

// Caption ("_short") and header hint ("_long") of each field, field after field.
TARSEL_RESOURCESTRING(slh_projets, anneeorigine_long, "anneeorigine")
TARSEL_RESOURCESTRING(slh_projets, anneeorigine_short, "anneeorigine")
TARSEL_RESOURCESTRING(slh_projets, created_long, "created")
TARSEL_RESOURCESTRING(slh_projets, created_short, "created")
TARSEL_RESOURCESTRING(slh_projets, datesortie_long, "datesortie")
TARSEL_RESOURCESTRING(slh_projets, datesortie_short, "datesortie")
TARSEL_RESOURCESTRING(slh_projets, duree_long, "duree")
TARSEL_RESOURCESTRING(slh_projets, duree_short, "duree")
TARSEL_RESOURCESTRING(slh_projets, gererpaliers_long, "gererpaliers")
TARSEL_RESOURCESTRING(slh_projets, gererpaliers_short, "gererpaliers")
TARSEL_RESOURCESTRING(slh_projets, idgenremusical_long, "idgenremusical")
TARSEL_RESOURCESTRING(slh_projets, idgenremusical_short, "idgenremusical")
TARSEL_RESOURCESTRING(slh_projets, idprojet_long, "idprojet")
TARSEL_RESOURCESTRING(slh_projets, idprojet_short, "idprojet")
TARSEL_RESOURCESTRING(slh_projets, interprete_long, "interprete")
TARSEL_RESOURCESTRING(slh_projets, interprete_short, "interprete")
TARSEL_RESOURCESTRING(slh_projets, label_long, "label")
TARSEL_RESOURCESTRING(slh_projets, label_short, "label")
TARSEL_RESOURCESTRING(slh_projets, nom_long, "nom")
TARSEL_RESOURCESTRING(slh_projets, nom_short, "nom")
TARSEL_RESOURCESTRING(slh_projets, notes_long, "notes")
TARSEL_RESOURCESTRING(slh_projets, notes_short, "notes")
TARSEL_RESOURCESTRING(slh_projets, ref_long, "ref")
TARSEL_RESOURCESTRING(slh_projets, ref_short, "ref")
TARSEL_RESOURCESTRING(slh_projets, territoires_long, "territoires")
TARSEL_RESOURCESTRING(slh_projets, territoires_short, "territoires")
