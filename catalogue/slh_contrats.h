#pragma once
#include "catalogue/slh_common.h"

std::unique_ptr<TSLTable> CreateSLTable_Contrats();

class TSmartListHelper_Contrats
{
public:
    static std::unique_ptr<TSLTable> CreateSLTable() { return CreateSLTable_Contrats(); }
    static void AddFieldCallback(TfrmSmartList *Sender, QString &fieldname);
};

TARSEL_RESOURCESTRING(slh_contrats, lettrage_short, "X-Collat")
TARSEL_RESOURCESTRING(slh_contrats, lettrage_long, "Cross-collatéralisation")
TARSEL_RESOURCESTRING(slh_contrats, nbtitres_short, "Nb titres")
TARSEL_RESOURCESTRING(slh_contrats, nbtitres_long, "Nombre de titres auxquels le contrat est lié")
TARSEL_RESOURCESTRING(slh_contrats, nbbenefs_short, "Nb Bénéf.")
TARSEL_RESOURCESTRING(slh_contrats, nbbenefs_long, "Nombre de bénéficiaires")
TARSEL_RESOURCESTRING(slh_contrats, nomsbenefs_short, "Bénéfs.")
TARSEL_RESOURCESTRING(slh_contrats, nomsbenefs_long, "Noms des bénéficiaires")
TARSEL_RESOURCESTRING(slh_contrats, nomexterne_short, "Nom externe")
TARSEL_RESOURCESTRING(slh_contrats, nomexterne_long, "Nom externe")
