/*
 * Gives the beneficiaires list its catalogue, its field callback and its display texts. The helper
 * keeps state, because several fields read the same directory entry and annuaireAdded records that
 * its join is already registered. A build therefore runs Reset first, then AddFieldCallback for
 * each field. Text keys are the whole field name plus a suffix, so the comment_short field has
 * comment_short_short and comment_short_long. nomad has no pair here because its caption key is a
 * shared one.
 */
#pragma once
#include "catalogue/slh_common.h"

std::unique_ptr<TSLTable> CreateSLTable_Beneficiaires();

class TSmartListHelper_Beneficiaires
{
public:
    static std::unique_ptr<TSLTable> CreateSLTable() { return CreateSLTable_Beneficiaires(); }
    // fieldname is both input and output: nbcontrats goes in and "nbc.nbcontrats AS nbcontrats"
    // comes out, while a plain column such as pseudo is left as it was.
    static void AddFieldCallback(TfrmSmartList *Sender, QString &fieldname);
    // Call before each build. With the flag still true from the previous one, AddAnnuaire would
    // return at once and expressions such as ann.email would name an alias that the new query
    // lacks.
    static void Reset() { annuaireAdded = false; }
    // The main directory entry, joined once per build.
    static void AddAnnuaire(TfrmSmartList *Sender, bool AddToWith);

private:
    // There is one flag for the whole program, not one per list, so builds must follow one
    // another, each with its own Reset, and not interleave.
    static inline bool annuaireAdded = false;
};

// Caption ("_short") and header hint ("_long") of each field, field after field.
TARSEL_RESOURCESTRING(slh_beneficiaires, calcchargessociales_long, "calcchargessociales")
TARSEL_RESOURCESTRING(slh_beneficiaires, calcchargessociales_short, "calcchargessociales")
TARSEL_RESOURCESTRING(slh_beneficiaires, calctva_long, "calctva")
TARSEL_RESOURCESTRING(slh_beneficiaires, calctva_short, "calctva")
TARSEL_RESOURCESTRING(slh_beneficiaires, comment_short_long, "Commentaire (court)")
TARSEL_RESOURCESTRING(slh_beneficiaires, comment_short_short, "Commentaire")
TARSEL_RESOURCESTRING(slh_beneficiaires, email_long, "email")
TARSEL_RESOURCESTRING(slh_beneficiaires, email_short, "email")
TARSEL_RESOURCESTRING(slh_beneficiaires, enanglais_long, "enanglais")
TARSEL_RESOURCESTRING(slh_beneficiaires, enanglais_short, "enanglais")
TARSEL_RESOURCESTRING(slh_beneficiaires, idad_long, "idad")
TARSEL_RESOURCESTRING(slh_beneficiaires, idad_short, "idad")
TARSEL_RESOURCESTRING(slh_beneficiaires, idbeneficiaire_long, "idbeneficiaire")
TARSEL_RESOURCESTRING(slh_beneficiaires, idbeneficiaire_short, "idbeneficiaire")
TARSEL_RESOURCESTRING(slh_beneficiaires, isetranger_long, "isetranger")
TARSEL_RESOURCESTRING(slh_beneficiaires, isetranger_short, "isetranger")
TARSEL_RESOURCESTRING(slh_beneficiaires, issociete_long, "issociete")
TARSEL_RESOURCESTRING(slh_beneficiaires, issociete_short, "issociete")
TARSEL_RESOURCESTRING(slh_beneficiaires, nbcontrats_long, "Nombre de contrats")
TARSEL_RESOURCESTRING(slh_beneficiaires, nbcontrats_short, "Nb contrats")
TARSEL_RESOURCESTRING(slh_beneficiaires, nbfichesannuaire_long, "Nombre de fiches annuaire rattachées")
TARSEL_RESOURCESTRING(slh_beneficiaires, nbfichesannuaire_short, "Nb ann")
TARSEL_RESOURCESTRING(slh_beneficiaires, nom_long, "Nom")
TARSEL_RESOURCESTRING(slh_beneficiaires, nom_short, "nom")
TARSEL_RESOURCESTRING(slh_beneficiaires, numerocomptable_long, "numerocomptable")
TARSEL_RESOURCESTRING(slh_beneficiaires, numerocomptable_short, "numerocomptable")
TARSEL_RESOURCESTRING(slh_beneficiaires, numsecu_long, "numsecu")
TARSEL_RESOURCESTRING(slh_beneficiaires, numsecu_short, "numsecu")
TARSEL_RESOURCESTRING(slh_beneficiaires, numtvaintracomm_long, "numtvaintracomm")
TARSEL_RESOURCESTRING(slh_beneficiaires, numtvaintracomm_short, "numtvaintracomm")
TARSEL_RESOURCESTRING(slh_beneficiaires, objetdecompte_long, "objetdecompte")
TARSEL_RESOURCESTRING(slh_beneficiaires, objetdecompte_short, "objetdecompte")
TARSEL_RESOURCESTRING(slh_beneficiaires, prelevementsource_long, "prelevementsource")
TARSEL_RESOURCESTRING(slh_beneficiaires, prelevementsource_short, "prelevementsource")
TARSEL_RESOURCESTRING(slh_beneficiaires, pseudo_long, "Pseudonyme")
TARSEL_RESOURCESTRING(slh_beneficiaires, pseudo_short, "Pseudo")
