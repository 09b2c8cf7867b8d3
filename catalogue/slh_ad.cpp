/*
 * Builds the artists catalogue and turns its two counts, nbcontrats and nbbeneficiaires, into
 * joins on grouped queries; every other field name leaves AddFieldCallback unchanged.
 */
#include "catalogue/slh_ad.h"

// An artist with no contract or no beneficiary has no row in the grouped query, so that count
// comes out null, not 0.
static const SLComputedField kAd[] = {
    {"nbcontrats", "nc.nbcontrats", "LEFT JOIN mynbcontrats nc ON nc.idad=a.idad",
     "mynbcontrats AS (   SELECT c.idad AS idad, COUNT(*) AS nbcontrats   FROM contrats c   JOIN myselect ms ON ms.idad=c.idad   GROUP BY c.idad )"},
    {"nbbeneficiaires", "nb.nbbeneficiaires", "LEFT JOIN mynbbeneficiaires nb ON nb.idad=a.idad",
     "mynbbeneficiaires AS (   SELECT b.idad, COUNT(*) AS nbbeneficiaires   FROM beneficiaires b   JOIN myselect ms ON ms.idad=b.idad   GROUP BY b.idad )"},
};

std::unique_ptr<TSLTable> CreateSLTable_Ad()
{
    auto t = MakeSLTable("artists", {"idad"});
    // Added by hand because its caption keys, nomad_short and nomad_long, do not follow from the
    // field name.
    AddSLField(*t, QStringLiteral("nom"), QStringLiteral("nomad_short"), QStringLiteral("nomad_long"));
    for (const char *f : {"prenom", "date_saisie", "datedernierecloture", "ensommeil", "nbcontrats", "nbbeneficiaires"})
        AddSLField(*t, QString::fromLatin1(f));
    return t;
}

void TSmartListHelper_Ad::AddFieldCallback(TfrmSmartList *Sender, QString &fieldname)
{
    ApplyComputedField(kAd, Sender, fieldname);
}
