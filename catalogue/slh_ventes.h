/*
 * Declares the sales table for smart lists, the helper that adds its joins, and the captions of
 * its columns. A build starts with Reset, after which the Add functions bring in the joins it
 * needs. The flags behind them are static, so they belong to the whole program and not to one
 * list.
 */
#pragma once
#include "catalogue/slh_common.h"

// The caller owns the returned table. It is declared ahead of the class because the inline
// CreateSLTable below calls it.
std::unique_ptr<TSLTable> CreateSLTable_Ventes();

class TSmartListHelper_Ventes
{
public:
    // Forwards to the free function, so both ways of asking give a new table owned by the caller.
    static std::unique_ptr<TSLTable> CreateSLTable() { return CreateSLTable_Ventes(); }
    // fieldname is a non-const reference, so an implementation can change the caller's string.
    static void AddFieldCallback(TfrmSmartList *Sender, QString &fieldname);
    // The joins of titles, releases and projects are added once per build (Reset before each build).
    static void Reset();
    static void AddTitres(TfrmSmartList *Sender, bool AddToWith);
    static void AddSupports(TfrmSmartList *Sender, bool AddToWith);
    static void AddProjets(TfrmSmartList *Sender, bool AddToWith);

private:
    // One set of flags serves every Sender. Two builds must therefore not overlap: a Reset for the
    // second would also clear what the first has recorded.
    static inline bool titresAdded = false, supportsAdded = false, projetsAdded = false;
};

// Captions come in pairs, a field name followed by _short and by _long; qte, for example, has
// "Qté" and "Quantité". A new column needs both entries, even where the two texts are equal.
TARSEL_RESOURCESTRING(slh_ventes, idvente_short, "idvente")
TARSEL_RESOURCESTRING(slh_ventes, idvente_long, "idVente")
TARSEL_RESOURCESTRING(slh_ventes, datevente_short, "Date vente")
TARSEL_RESOURCESTRING(slh_ventes, datevente_long, "Date vente")
TARSEL_RESOURCESTRING(slh_ventes, date_saisie_short, "Date saisie")
TARSEL_RESOURCESTRING(slh_ventes, date_saisie_long, "Date saisie")
TARSEL_RESOURCESTRING(slh_ventes, nomdistributeur_short, "Distributeur")
TARSEL_RESOURCESTRING(slh_ventes, nomdistributeur_long, "Nom du distributeur")
TARSEL_RESOURCESTRING(slh_ventes, nompays_short, "Pays")
TARSEL_RESOURCESTRING(slh_ventes, nompays_long, "Pays")
TARSEL_RESOURCESTRING(slh_ventes, nomtitre_short, "Nom titre")
TARSEL_RESOURCESTRING(slh_ventes, nomtitre_long, "Nom titre")
TARSEL_RESOURCESTRING(slh_ventes, source_short, "Provenance")
TARSEL_RESOURCESTRING(slh_ventes, source_long, "Provenance")
TARSEL_RESOURCESTRING(slh_ventes, nomsupport_short, "Nom support")
TARSEL_RESOURCESTRING(slh_ventes, nomsupport_long, "Nom support")
TARSEL_RESOURCESTRING(slh_ventes, refsupport_short, "Réf support")
TARSEL_RESOURCESTRING(slh_ventes, refsupport_long, "Réf support")
TARSEL_RESOURCESTRING(slh_ventes, qte_short, "Qté")
TARSEL_RESOURCESTRING(slh_ventes, qte_long, "Quantité")
TARSEL_RESOURCESTRING(slh_ventes, ppd_short, "PGHT")
TARSEL_RESOURCESTRING(slh_ventes, ppd_long, "PG HT")
TARSEL_RESOURCESTRING(slh_ventes, montant_short, "Montant net")
TARSEL_RESOURCESTRING(slh_ventes, montant_long, "Montant net reçu")
TARSEL_RESOURCESTRING(slh_ventes, libelletd_short, "Libellé TD")
TARSEL_RESOURCESTRING(slh_ventes, libelletd_long, "Libellé TD")
TARSEL_RESOURCESTRING(slh_ventes, interprete_short, "Interprète")
TARSEL_RESOURCESTRING(slh_ventes, interprete_long, "Interprète")
TARSEL_RESOURCESTRING(slh_ventes, matchedcode_short, "Code matché")
TARSEL_RESOURCESTRING(slh_ventes, matchedcode_long, "Code matché")
TARSEL_RESOURCESTRING(slh_ventes, titleisrc_short, "ISRC (t)")
TARSEL_RESOURCESTRING(slh_ventes, titleisrc_long, "ISRC (du titre matché)")
TARSEL_RESOURCESTRING(slh_ventes, titleversion_short, "Version (t)")
TARSEL_RESOURCESTRING(slh_ventes, titleversion_long, "Version (du titre matché)")
TARSEL_RESOURCESTRING(slh_ventes, platform_text_short, "Plateforme")
TARSEL_RESOURCESTRING(slh_ventes, platform_text_long, "Plateforme")
TARSEL_RESOURCESTRING(slh_ventes, offer_text_short, "Offre")
TARSEL_RESOURCESTRING(slh_ventes, offer_text_long, "Offre")
