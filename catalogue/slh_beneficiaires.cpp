/*
 * Builds the beneficiaires catalogue and resolves its computed fields from two tables. kBenefs
 * rows carry their own joins, while kAnnuaire rows share a single join on the main directory
 * entry, which AddAnnuaire registers at the first such field. The flag behind this lives in the
 * class, so Reset has to run before each new build.
 */
#include "catalogue/slh_beneficiaires.h"

// The counts are null for a beneficiary with no link rows. GROUP BY 1 groups on the first selected
// column, idbeneficiaire.
static const SLComputedField kBenefs[] = {
    {"nomad", "a.nom AS nomad", "LEFT JOIN artists a ON a.idad=b.idad", nullptr},
    {"nbcontrats", "nbc.nbcontrats AS nbcontrats", "LEFT JOIN mynbcontrats nbc ON nbc.idbeneficiaire=b.idbeneficiaire",
     "mynbcontrats AS (   SELECT lcb.idbeneficiaire, COUNT(*) AS nbcontrats   FROM liencontratbenef lcb   JOIN myselect ms ON ms.idbeneficiaire=lcb.idbeneficiaire   GROUP BY lcb.idbeneficiaire )"},
    {"nbfichesannuaire", "nbfa.nb AS nbfichesannuaire", "LEFT JOIN mynbfichesannuaire nbfa ON nbfa.idbeneficiaire=b.idbeneficiaire",
     "mynbfichesannuaire AS (   SELECT lba.idbeneficiaire, COUNT(*) AS nb   FROM liensbenefsannuaire lba   JOIN myselect ms ON ms.idbeneficiaire=lba.idbeneficiaire   GROUP BY 1 )"},
};

// The join is nullptr in these rows because they all read the same alias ann, which AddAnnuaire
// supplies. A beneficiary with no main entry gets false for the three COALESCE flags and null for
// the others.
static const SLComputedField kAnnuaire[] = {
    {"enanglais", "COALESCE(ann.wantsenglish,FALSE) AS enanglais", nullptr, nullptr},
    {"email", "ann.email AS email", nullptr, nullptr},
    {"isetranger", "COALESCE(ann.isforeign,FALSE) AS isetranger", nullptr, nullptr},
    {"issociete", "COALESCE(ann.iscompany,FALSE) AS issociete", nullptr, nullptr},
    {"numsecu", "ann.socialsecuritynumber AS numsecu", nullptr, nullptr},
    {"prelevementsource", "ann.withholdingtax AS prelevementsource", nullptr, nullptr},
    {"numtvaintracomm", "ann.intracommunityvatnumber AS numtvaintracomm", nullptr, nullptr},
};

std::unique_ptr<TSLTable> CreateSLTable_Beneficiaires()
{
    return MakeSLTable("beneficiaires", {"idbeneficiaire", "idad", "nom", "pseudo", "calcchargessociales", "prelevementsource",
                                         "isetranger", "issociete", "calctva", "numsecu", "enanglais", "objetdecompte", "email",
                                         "numerocomptable", "numtvaintracomm", "nomad", "nbcontrats", "comment_short",
                                         "nbfichesannuaire"});
}

// The first call after Reset decides AddToWith; later calls return before using theirs. The field
// callback passes false, which keeps the join out of myselect.
void TSmartListHelper_Beneficiaires::AddAnnuaire(TfrmSmartList *Sender, bool AddToWith)
{
    if (annuaireAdded)
        return;
    annuaireAdded = true;
    // A LEFT JOIN, so that beneficiaries whose idannuaire_main is null stay in the list.
    Sender->AddJoin(QStringLiteral("LEFT JOIN public.annuaire ann ON ann.idannuaire=b.idannuaire_main"), AddToWith);
}

void TSmartListHelper_Beneficiaires::AddFieldCallback(TfrmSmartList *Sender, QString &fieldname)
{
    if (ApplyComputedField(kBenefs, Sender, fieldname))
        return;
    const QString name = fieldname;
    // email, for example, finds no row in kBenefs, becomes "ann.email AS email" here and brings in
    // the join; a numsecu after it only has its expression replaced.
    if (ApplyComputedField(kAnnuaire, Sender, fieldname)) {
        Q_UNUSED(name);
        AddAnnuaire(Sender, false);
    }
}
