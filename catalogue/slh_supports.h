#pragma once
#include "catalogue/slh_common.h"

std::unique_ptr<TSLTable> CreateSLTable_Supports();

class TSmartListHelper_Supports
{
public:
    static std::unique_ptr<TSLTable> CreateSLTable() { return CreateSLTable_Supports(); }
    static void AddFieldCallback(TfrmSmartList *Sender, QString &fieldname);
};

TARSEL_RESOURCESTRING(slh_supports, nbtitresrattaches_short, "NbTitresRattachés")
TARSEL_RESOURCESTRING(slh_supports, nbtitresrattaches_long, "Nb titres rattachés")
TARSEL_RESOURCESTRING(slh_supports, hasventes_short, "Ventes?")
TARSEL_RESOURCESTRING(slh_supports, hasventes_long, "Ventes ?")
TARSEL_RESOURCESTRING(slh_supports, catprix_short, "Cat. prix")
TARSEL_RESOURCESTRING(slh_supports, catprix_long, "Catégorie de prix")
TARSEL_RESOURCESTRING(slh_supports, nbcontratsrattaches_short, "Nb ctr")
TARSEL_RESOURCESTRING(slh_supports, nbcontratsrattaches_long, "Nombre de contrats rattachés")
TARSEL_RESOURCESTRING(slh_supports, nbcontratsrattachesall_short, "Nb ctr (tous)")
TARSEL_RESOURCESTRING(slh_supports, nbcontratsrattachesall_long, "Nombre de contrats rattachés (actifs et inactifs)")
TARSEL_RESOURCESTRING(slh_supports, catsup_short, "Cat. Supp.")
TARSEL_RESOURCESTRING(slh_supports, catsup_long, "Catégories de supports")
