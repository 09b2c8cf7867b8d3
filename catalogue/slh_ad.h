#pragma once
#include "catalogue/slh_common.h"

std::unique_ptr<TSLTable> CreateSLTable_Ad();

class TSmartListHelper_Ad
{
public:
    static std::unique_ptr<TSLTable> CreateSLTable() { return CreateSLTable_Ad(); }
    static void AddFieldCallback(TfrmSmartList *Sender, QString &fieldname);
};

TARSEL_RESOURCESTRING(slh_ad, prenom_short, "Prénom")
TARSEL_RESOURCESTRING(slh_ad, prenom_long, "Prénom")
TARSEL_RESOURCESTRING(slh_ad, ensommeil_short, "EnSommeil")
TARSEL_RESOURCESTRING(slh_ad, ensommeil_long, "En sommeil")
TARSEL_RESOURCESTRING(slh_ad, nbcontrats_short, "NbContrats")
TARSEL_RESOURCESTRING(slh_ad, nbcontrats_long, "Nombre de contrats")
TARSEL_RESOURCESTRING(slh_ad, nbbeneficiaires_short, "NbBenef")
TARSEL_RESOURCESTRING(slh_ad, nbbeneficiaires_long, "Nombre de bénéficiaires")
