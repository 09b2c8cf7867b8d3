/*
 * Builds the field catalogue of the titles list and swaps its computed fields for SQL, driven by
 * one table of expressions, joins and common table expressions. The fragments count on the alias t
 * for titres and on a myselect expression that exposes idtitre.
 */
#include "catalogue/slh_titres.h"

// The counts join myselect so that only listed titles are counted. A title without contracts has
// no row in mynbcontrats, so the LEFT JOIN gives Null, not 0; myhasventes starts from titres and
// gives true or false.
static const SLComputedField kTitres[] = {
    {"nbcontrats", "nc.nbcontrats", "LEFT JOIN mynbcontrats nc ON nc.idtitre=t.idtitre",
     "mynbcontrats AS (   SELECT tc.idtitre, COUNT(*) AS nbcontrats   FROM titrecontrat tc   JOIN contrats c USING(idcontrat)   JOIN myselect ms ON ms.idtitre=tc.idtitre   GROUP BY tc.idtitre )"},
    {"nbcontratsactifs", "nca.nbcontratsactifs", "LEFT JOIN mynbcontratsactifs nca ON nca.idtitre=t.idtitre",
     "mynbcontratsactifs AS (   SELECT tc.idtitre, COUNT(*) AS nbcontratsactifs   FROM titrecontrat tc   JOIN contrats c USING(idcontrat)   JOIN myselect ms ON ms.idtitre=tc.idtitre   WHERE c.isactive   GROUP BY tc.idtitre )"},
    {"nbsupports", "ns.nbsupports", "LEFT JOIN mynbsupports ns ON ns.idtitre=t.idtitre",
     "mynbsupports AS (   SELECT ts.idtitre, COUNT(*) AS nbsupports   FROM titresupport ts   JOIN myselect ms ON ms.idtitre=ts.idtitre   GROUP BY ts.idtitre )"},
    {"hasventes", "mhv.hasventes AS hasventes", "LEFT JOIN myhasventes mhv ON mhv.idtitre=t.idtitre",
     "myhasventes AS (   select t.idtitre, exists (select 1 from ventes v where v.idtitre=t.idtitre) AS HasVentes   from titres t   JOIN myselect ms ON ms.idtitre=t.idtitre )"},
    {"nomprojet", "np.nom AS nomprojet", "LEFT JOIN projets np ON np.idprojet=t.idprojet", nullptr},
};

std::unique_ptr<TSLTable> CreateSLTable_Titres()
{
    // The first name, idtitre, becomes the key, so it must stay first.
    return MakeSLTable("titres", {"idtitre", "nom", "notes", "isrc", "interprete", "minutage", "projet", "date_saisie",
                                  "idprojet", "version", "label", "upc", "uniquesppfid", "declarsppf", "nomprojet",
                                  "hasventes", "idimport", "nbcontrats", "nbcontratsactifs"});
}

void TSmartListHelper_Titres::AddFieldCallback(TfrmSmartList *Sender, QString &fieldname)
{
    // The result can be ignored: a name absent from kTitres stays unchanged.
    ApplyComputedField(kTitres, Sender, fieldname);
}
