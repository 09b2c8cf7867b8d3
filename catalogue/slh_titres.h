/*
 * Offers the titles list its field catalogue, its field callback and its column texts, in the
 * shape the list frame's setup expects. The callback runs while the query is built, whereas the
 * texts only serve the display. With slh_titres as the window's prefix, the field nbcontratsactifs
 * gets the key "nbcontratsactifs_short" and so the caption "nbcontrats actifs". The fields
 * nomprojet and idimport have no strings here and get theirs from GlobalResourceStrings, the
 * second place SmartListText looks.
 */
#pragma once
#include "catalogue/slh_common.h"

// Each call builds a new catalogue that belongs to the caller, so two windows never share one.
std::unique_ptr<TSLTable> CreateSLTable_Titres();

// Static members only, with nothing to reset between two queries, since each computed title field
// brings its own join under its own alias.
class TSmartListHelper_Titres
{
public:
    static std::unique_ptr<TSLTable> CreateSLTable() { return CreateSLTable_Titres(); }
    // For a computed field, fieldname comes back as its select expression, with the join already
    // registered on Sender.
    static void AddFieldCallback(TfrmSmartList *Sender, QString &fieldname);
};

// Caption ("_short") and header hint ("_long") of each field, field after field.
TARSEL_RESOURCESTRING(slh_titres, date_saisie_long, "date_saisie")
TARSEL_RESOURCESTRING(slh_titres, date_saisie_short, "date_saisie")
TARSEL_RESOURCESTRING(slh_titres, declarsppf_long, "declarsppf")
TARSEL_RESOURCESTRING(slh_titres, declarsppf_short, "declarsppf")
TARSEL_RESOURCESTRING(slh_titres, hasventes_long, "Ventes ?")
TARSEL_RESOURCESTRING(slh_titres, hasventes_short, "Ventes?")
TARSEL_RESOURCESTRING(slh_titres, idprojet_long, "idprojet")
TARSEL_RESOURCESTRING(slh_titres, idprojet_short, "idprojet")
TARSEL_RESOURCESTRING(slh_titres, idtitre_long, "idtitre")
TARSEL_RESOURCESTRING(slh_titres, idtitre_short, "idtitre")
TARSEL_RESOURCESTRING(slh_titres, interprete_long, "interprete")
TARSEL_RESOURCESTRING(slh_titres, interprete_short, "interprete")
TARSEL_RESOURCESTRING(slh_titres, isrc_long, "isrc")
TARSEL_RESOURCESTRING(slh_titres, isrc_short, "isrc")
TARSEL_RESOURCESTRING(slh_titres, label_long, "label")
TARSEL_RESOURCESTRING(slh_titres, label_short, "label")
TARSEL_RESOURCESTRING(slh_titres, minutage_long, "minutage")
TARSEL_RESOURCESTRING(slh_titres, minutage_short, "minutage")
TARSEL_RESOURCESTRING(slh_titres, nbcontrats_long, "Nb de contrats")
TARSEL_RESOURCESTRING(slh_titres, nbcontrats_short, "nbcontrats")
TARSEL_RESOURCESTRING(slh_titres, nbcontratsactifs_long, "Nb de contrats actifs")
TARSEL_RESOURCESTRING(slh_titres, nbcontratsactifs_short, "nbcontrats actifs")
TARSEL_RESOURCESTRING(slh_titres, nbsupports_long, "nbsupports")
TARSEL_RESOURCESTRING(slh_titres, nbsupports_short, "nbsupports")
TARSEL_RESOURCESTRING(slh_titres, nom_long, "nom")
TARSEL_RESOURCESTRING(slh_titres, nom_short, "nom")
TARSEL_RESOURCESTRING(slh_titres, notes_long, "notes")
TARSEL_RESOURCESTRING(slh_titres, notes_short, "notes")
TARSEL_RESOURCESTRING(slh_titres, projet_long, "projet")
TARSEL_RESOURCESTRING(slh_titres, projet_short, "projet")
TARSEL_RESOURCESTRING(slh_titres, uniquesppfid_long, "uniquesppfid")
TARSEL_RESOURCESTRING(slh_titres, uniquesppfid_short, "uniquesppfid")
TARSEL_RESOURCESTRING(slh_titres, upc_long, "upc")
TARSEL_RESOURCESTRING(slh_titres, upc_short, "upc")
TARSEL_RESOURCESTRING(slh_titres, version_long, "version")
TARSEL_RESOURCESTRING(slh_titres, version_short, "version")
