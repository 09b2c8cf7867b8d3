/*
 * Gives the contracts list its catalogue, field callback and display texts, and declares the
 * contract copy. The helper class holds no state, so one build leaves nothing behind for the next.
 * A field's texts are keyed by its name plus "_short" or "_long"; a new field therefore needs an
 * entry in CreateSLTable_Contrats, a pair here and, if it is not a column of contrats, a row in
 * kContrats. nomsociete, nomad and libellenaturecontrat have no pair because their caption keys
 * are shared ones.
 */
#pragma once
#include "catalogue/slh_common.h"

// Returns a new table owned by the caller, with idcontrat added first and the other fields in the
// order in which the .cpp lists them.
std::unique_ptr<TSLTable> CreateSLTable_Contrats();

// Both members are static, so no instance is needed. The other list helpers offer the same two
// names, and keeping them alike lets a list be switched by naming another class.
class TSmartListHelper_Contrats
{
public:
    static std::unique_ptr<TSLTable> CreateSLTable() { return CreateSLTable_Contrats(); }
    // Takes the bare catalogue name, one field per call. The comparison is exact and
    // case-sensitive: nomad becomes "a.nom AS nomad" and its join on artists is registered on
    // Sender, while isactive has no row in kContrats and stays as it is. The expressions expect
    // the contrats table under the alias c, and the grouped queries expect myselect to expose
    // idcontrat.
    static void AddFieldCallback(TfrmSmartList *Sender, QString &fieldname);
};

// Caption ("_short") and header hint ("_long") of each field, field after field.
TARSEL_RESOURCESTRING(slh_contrats, abatcompil_long, "abatcompil")
TARSEL_RESOURCESTRING(slh_contrats, abatcompil_short, "abatcompil")
TARSEL_RESOURCESTRING(slh_contrats, abatsupcourts_long, "abatsupcourts")
TARSEL_RESOURCESTRING(slh_contrats, abatsupcourts_short, "abatsupcourts")
TARSEL_RESOURCESTRING(slh_contrats, abattementcategorie_long, "abattementcategorie")
TARSEL_RESOURCESTRING(slh_contrats, abattementcategorie_short, "abattementcategorie")
TARSEL_RESOURCESTRING(slh_contrats, baseredevance_long, "baseredevance")
TARSEL_RESOURCESTRING(slh_contrats, baseredevance_short, "baseredevance")
TARSEL_RESOURCESTRING(slh_contrats, categoriesupport_long, "categoriesupport")
TARSEL_RESOURCESTRING(slh_contrats, categoriesupport_short, "categoriesupport")
TARSEL_RESOURCESTRING(slh_contrats, date_saisie_long, "date_saisie")
TARSEL_RESOURCESTRING(slh_contrats, date_saisie_short, "date_saisie")
TARSEL_RESOURCESTRING(slh_contrats, datedebut_long, "datedebut")
TARSEL_RESOURCESTRING(slh_contrats, datedebut_short, "datedebut")
TARSEL_RESOURCESTRING(slh_contrats, datedebutreversements_long, "datedebutreversements")
TARSEL_RESOURCESTRING(slh_contrats, datedebutreversements_short, "datedebutreversements")
TARSEL_RESOURCESTRING(slh_contrats, datefin_long, "datefin")
TARSEL_RESOURCESTRING(slh_contrats, datefin_short, "datefin")
TARSEL_RESOURCESTRING(slh_contrats, datefinreversements_long, "datefinreversements")
TARSEL_RESOURCESTRING(slh_contrats, datefinreversements_short, "datefinreversements")
TARSEL_RESOURCESTRING(slh_contrats, equivstream_long, "equivstream")
TARSEL_RESOURCESTRING(slh_contrats, equivstream_short, "equivstream")
TARSEL_RESOURCESTRING(slh_contrats, equivtitre_long, "equivtitre")
TARSEL_RESOURCESTRING(slh_contrats, equivtitre_short, "equivtitre")
TARSEL_RESOURCESTRING(slh_contrats, idad_long, "idad")
TARSEL_RESOURCESTRING(slh_contrats, idad_short, "idad")
TARSEL_RESOURCESTRING(slh_contrats, idcontrat_long, "idcontrat")
TARSEL_RESOURCESTRING(slh_contrats, idcontrat_short, "idcontrat")
TARSEL_RESOURCESTRING(slh_contrats, idnaturecontrat_long, "idnaturecontrat")
TARSEL_RESOURCESTRING(slh_contrats, idnaturecontrat_short, "idnaturecontrat")
TARSEL_RESOURCESTRING(slh_contrats, idsociete_long, "idsociete")
TARSEL_RESOURCESTRING(slh_contrats, idsociete_short, "idsociete")
TARSEL_RESOURCESTRING(slh_contrats, isactive_long, "isactive")
TARSEL_RESOURCESTRING(slh_contrats, isactive_short, "isactive")
TARSEL_RESOURCESTRING(slh_contrats, lettrage_long, "Cross-collatéralisation")
TARSEL_RESOURCESTRING(slh_contrats, lettrage_short, "X-Collat")
TARSEL_RESOURCESTRING(slh_contrats, memocontrat_long, "memocontrat")
TARSEL_RESOURCESTRING(slh_contrats, memocontrat_short, "memocontrat")
TARSEL_RESOURCESTRING(slh_contrats, nbbenefs_long, "Nombre de bénéficiaires")
TARSEL_RESOURCESTRING(slh_contrats, nbbenefs_short, "Nb Bénéf.")
TARSEL_RESOURCESTRING(slh_contrats, nbmoisreintegrationreserves_long, "nbmoisreintegrationreserves")
TARSEL_RESOURCESTRING(slh_contrats, nbmoisreintegrationreserves_short, "nbmoisreintegrationreserves")
TARSEL_RESOURCESTRING(slh_contrats, nbtitres_long, "Nombre de titres auxquels le contrat est lié")
TARSEL_RESOURCESTRING(slh_contrats, nbtitres_short, "Nb titres")
TARSEL_RESOURCESTRING(slh_contrats, nomexterne_long, "Nom externe")
TARSEL_RESOURCESTRING(slh_contrats, nomexterne_short, "Nom externe")
TARSEL_RESOURCESTRING(slh_contrats, nomsbenefs_long, "Noms des bénéficiaires")
TARSEL_RESOURCESTRING(slh_contrats, nomsbenefs_short, "Bénéfs.")
TARSEL_RESOURCESTRING(slh_contrats, notes_long, "notes")
TARSEL_RESOURCESTRING(slh_contrats, notes_short, "notes")
TARSEL_RESOURCESTRING(slh_contrats, numero_long, "numero")
TARSEL_RESOURCESTRING(slh_contrats, numero_short, "numero")
TARSEL_RESOURCESTRING(slh_contrats, pctretours_long, "pctretours")
TARSEL_RESOURCESTRING(slh_contrats, pctretours_short, "pctretours")
TARSEL_RESOURCESTRING(slh_contrats, pctretourssupcourts_long, "pctretourssupcourts")
TARSEL_RESOURCESTRING(slh_contrats, pctretourssupcourts_short, "pctretourssupcourts")
TARSEL_RESOURCESTRING(slh_contrats, qpsynchro_long, "qpsynchro")
TARSEL_RESOURCESTRING(slh_contrats, qpsynchro_short, "qpsynchro")
TARSEL_RESOURCESTRING(slh_contrats, qtereserve_long, "qtereserve")
TARSEL_RESOURCESTRING(slh_contrats, qtereserve_short, "qtereserve")
TARSEL_RESOURCESTRING(slh_contrats, soldeanterieur_long, "soldeanterieur")
TARSEL_RESOURCESTRING(slh_contrats, soldeanterieur_short, "soldeanterieur")
TARSEL_RESOURCESTRING(slh_contrats, tauxmini_long, "tauxmini")
TARSEL_RESOURCESTRING(slh_contrats, tauxmini_short, "tauxmini")
TARSEL_RESOURCESTRING(slh_contrats, territoire_long, "territoire")
TARSEL_RESOURCESTRING(slh_contrats, territoire_short, "territoire")

namespace pg {
// A declaration is enough for the reference parameter of CloneContrat; the .cpp includes the full
// header because it uses the connection's methods.
class PgConnection;
}

// Copies a contract on the server (clonecontrat() of sql-functions2.sql: the contract with its
// equivalences, tiers, channels on the copied tiers, category discounts and beneficiary links, its
// number followed by "-DUP"), in one transaction, or under a savepoint of the caller's. A failure
// leaves no part of the copy and is shown ("CloneContrat: " and the error), not raised: callers
// refresh their lists either way. Returns the new contract's id, -1 after a failure.
int CloneContrat(pg::PgConnection &connection, int oldid);
