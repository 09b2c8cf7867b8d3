#pragma once
#include "catalogue/slh_common.h"

std::unique_ptr<TSLTable> CreateSLTable_Beneficiaires();

class TSmartListHelper_Beneficiaires
{
public:
    static std::unique_ptr<TSLTable> CreateSLTable() { return CreateSLTable_Beneficiaires(); }
    static void AddFieldCallback(TfrmSmartList *Sender, QString &fieldname);
    static void Reset() { annuaireAdded = false; }
    // The main directory entry, joined once per build.
    static void AddAnnuaire(TfrmSmartList *Sender, bool AddToWith);

private:
    static inline bool annuaireAdded = false;
};

TARSEL_RESOURCESTRING(slh_beneficiaires, nom_short, "nom")
TARSEL_RESOURCESTRING(slh_beneficiaires, nom_long, "Nom")
TARSEL_RESOURCESTRING(slh_beneficiaires, pseudo_short, "Pseudo")
TARSEL_RESOURCESTRING(slh_beneficiaires, pseudo_long, "Pseudonyme")
TARSEL_RESOURCESTRING(slh_beneficiaires, nbcontrats_short, "Nb contrats")
TARSEL_RESOURCESTRING(slh_beneficiaires, nbcontrats_long, "Nombre de contrats")
TARSEL_RESOURCESTRING(slh_beneficiaires, comment_short_short, "Commentaire")
TARSEL_RESOURCESTRING(slh_beneficiaires, comment_short_long, "Commentaire (court)")
TARSEL_RESOURCESTRING(slh_beneficiaires, nbfichesannuaire_short, "Nb ann")
TARSEL_RESOURCESTRING(slh_beneficiaires, nbfichesannuaire_long, "Nombre de fiches annuaire rattachées")
