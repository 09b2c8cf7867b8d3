/*
 * Gives the artists list its catalogue, its field callback and its display texts. The texts are
 * keyed by field name plus suffix, so renaming a field in CreateSLTable_Ad means renaming its pair
 * here. The nom field has no pair because the catalogue gives it the nomad keys.
 */
#pragma once
#include "catalogue/slh_common.h"

std::unique_ptr<TSLTable> CreateSLTable_Ad();

class TSmartListHelper_Ad
{
public:
    // Each call builds a new table, which the caller owns.
    static std::unique_ptr<TSLTable> CreateSLTable() { return CreateSLTable_Ad(); }
    static void AddFieldCallback(TfrmSmartList *Sender, QString &fieldname);
};

// Caption ("_short") and header hint ("_long") of each field, field after field.
TARSEL_RESOURCESTRING(slh_ad, date_saisie_long, "date_saisie")
TARSEL_RESOURCESTRING(slh_ad, date_saisie_short, "date_saisie")
TARSEL_RESOURCESTRING(slh_ad, datedernierecloture_long, "datedernierecloture")
TARSEL_RESOURCESTRING(slh_ad, datedernierecloture_short, "datedernierecloture")
TARSEL_RESOURCESTRING(slh_ad, ensommeil_long, "En sommeil")
TARSEL_RESOURCESTRING(slh_ad, ensommeil_short, "EnSommeil")
TARSEL_RESOURCESTRING(slh_ad, idad_long, "idad")
TARSEL_RESOURCESTRING(slh_ad, idad_short, "idad")
TARSEL_RESOURCESTRING(slh_ad, nbbeneficiaires_long, "Nombre de bénéficiaires")
TARSEL_RESOURCESTRING(slh_ad, nbbeneficiaires_short, "NbBenef")
TARSEL_RESOURCESTRING(slh_ad, nbcontrats_long, "Nombre de contrats")
TARSEL_RESOURCESTRING(slh_ad, nbcontrats_short, "NbContrats")
TARSEL_RESOURCESTRING(slh_ad, prenom_long, "Prénom")
TARSEL_RESOURCESTRING(slh_ad, prenom_short, "Prénom")
