#pragma once
#include "catalogue/slh_common.h"

std::unique_ptr<TSLTable> CreateSLTable_Titres();

class TSmartListHelper_Titres
{
public:
    static std::unique_ptr<TSLTable> CreateSLTable() { return CreateSLTable_Titres(); }
    static void AddFieldCallback(TfrmSmartList *Sender, QString &fieldname);
};

TARSEL_RESOURCESTRING(slh_titres, hasventes_short, "Ventes?")
TARSEL_RESOURCESTRING(slh_titres, hasventes_long, "Ventes ?")
TARSEL_RESOURCESTRING(slh_titres, nbcontrats_short, "nbcontrats")
TARSEL_RESOURCESTRING(slh_titres, nbcontrats_long, "Nb de contrats")
TARSEL_RESOURCESTRING(slh_titres, nbcontratsactifs_short, "nbcontrats actifs")
TARSEL_RESOURCESTRING(slh_titres, nbcontratsactifs_long, "Nb de contrats actifs")
TARSEL_RESOURCESTRING(slh_titres, nbsupports_short, "nbsupports")
TARSEL_RESOURCESTRING(slh_titres, nbsupports_long, "nbsupports")
