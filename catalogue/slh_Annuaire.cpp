/*
 * Describes the annuaire list: its fields with their captions, and the SQL behind the fields that
 * need more than a column name. CreateSLTable_Annuaire builds the catalogue; AddFieldCallback
 * takes one field name at a time and, when kAnnuaire has a row for it, swaps the name for a select
 * expression and registers the join and WITH query it depends on. The SQL counts on the main table
 * being aliased ann and on a myselect query that exposes idannuaire.
 */
#include "catalogue/slh_Annuaire.h"

// Entries with no link have no row in the grouped queries, so the LEFT JOIN gives null and
// COALESCE turns it into 0 or an empty text. COUNT(*) counts link rows: three rows in
// liensbenefsannuaire for one idannuaire give 3.
static const SLComputedField kAnnuaire[] = {
    {"issociete", "ann.iscompany", nullptr, nullptr},
    {"enanglais", "ann.wantsenglish", nullptr, nullptr},
    {"nbconnectedbenefs", "COALESCE(ncb.nbconnectedbenefs,0) AS nbconnectedbenefs", "LEFT JOIN mynbconnectedbenefs ncb ON ncb.idannuaire=ann.idannuaire",
     "mynbconnectedbenefs AS (   SELECT idannuaire, COUNT(*) AS nbconnectedbenefs   FROM liensbenefsannuaire laa   JOIN myselect ms USING(idannuaire)   GROUP BY idannuaire )"},
    {"artistsnames", "COALESCE(myartists.artistsnames,'') AS artistsnames", "LEFT JOIN myartists ON myartists.idannuaire=ann.idannuaire",
     "myartists AS (   SELECT idannuaire, STRING_AGG(a.nom,', ') AS artistsnames   FROM liensbenefsannuaire laa   JOIN beneficiaires b ON b.idbeneficiaire=laa.idbeneficiaire   JOIN artists a ON a.idad=b.idad   JOIN myselect ms USING(idannuaire)   GROUP BY idannuaire )"},
    {"nbconnectedactors", "COALESCE(nca.nbconnectedactors,0) AS nbconnectedactors", "LEFT JOIN mynbconnectedactors nca ON nca.idannuaire=ann.idannuaire",
     "mynbconnectedactors AS (   SELECT idannuaire, COUNT(*) AS nbconnectedactors   FROM liensacteursannuaire laa   JOIN myselect ms USING(idannuaire)   GROUP BY idannuaire )"},
};

std::unique_ptr<TSLTable> CreateSLTable_Annuaire()
{
    // the short and long texts are the unit's own strings, looked up under "@dbAnnuaire."
    static const char *const fields[][3] = {
        {"idannuaire", "idannuaire", "idannuaire"}, {"fullname", "fullname", "fullname"}, {"email", "email", "email"},
        {"isforeign", "Étranger", "Réside à l'étranger"}, {"issociete", "issociete", "issociete"},
        {"enanglais", "enanglais", "enanglais"}, {"postalrecipient", "destinatairepostal", "destinatairepostal"},
        {"nbconnectedbenefs", "Nb bénéfs", "Nombre de bénéficiaires liés"}, {"artistsnames", "Artistes", "Artistes"},
        {"socialsecuritynumber", "numsecu", "numsecu"}, {"intracommunityvatnumber", "N° TVA", "N° de TVA intracommunautaire"},
        {"iban", "IBAN", "IBAN"}, {"bic", "BIC", "BIC"}, {"address", "Adresse", "Adresse"}, {"tel1", "Tél1", "N° tél 1"},
        {"notes", "Notes", "Notes"}, {"AssujettiTvaMaster", "AssujettiTvaMaster", "Assujetti à la TVA sur droits Master"},
        {"WithholdingTax", "Retenue src", "Retenue à la source"}, {"dispenseretenuetva", "Disp. TVA", "Dispense de retenue de TVA"},
        {"DispensePrecompteAgessa", "Disp. AGESSA", "Dispense de précompte AGESSA"}};
    auto t = std::make_unique<TSLTable>(QStringLiteral("public.annuaire"));
    // Only the first row, idannuaire, is passed as the key, so it has to stay at the top of the
    // array.
    bool first = true;
    for (const auto &f : fields) {
        // fromUtf8 is needed because captions such as "Étranger" hold accented letters.
        AddSLField(*t, QString::fromUtf8(f[0]), QString::fromUtf8(f[1]), QString::fromUtf8(f[2]), first);
        first = false;
    }
    return t;
}

void TSmartListHelper_Annuaire::AddFieldCallback(TfrmSmartList *Sender, QString &fieldname)
{
    ApplyComputedField(kAnnuaire, Sender, fieldname);
}
