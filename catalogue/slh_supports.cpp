/*
 * Builds the supports catalogue and resolves the fields that are not columns of supports. A name
 * found in kSupports is replaced by its expression, with its join and any WITH query registered on
 * the list; other names stay unchanged. The SQL expects the main table under the alias s and, for
 * the counts and hasventes, a myselect query that exposes idsupport.
 */
#include "catalogue/slh_supports.h"

// Both contract counts count castings rows, not distinct contracts: with three castings, two of
// them on active contracts, nbcontratsrattaches is 2 and nbcontratsrattachesall is 3. A support
// with nothing to count gets null, whereas hasventes is true or false for each selected support
// because its query starts from supports. The catsup text is cut at 200 characters by the cast.
// The alias ts inside mynbtitresrattaches is titresupport and does not clash with the outer ts,
// typessupports, since each query has its own scope.
static const SLComputedField kSupports[] = {
    {"nomprojet", "p.nom AS nomprojet", "LEFT JOIN projets p ON p.idprojet=s.idprojet", nullptr},
    {"typesupport", "ts.nom AS typesupport", "LEFT JOIN typessupports ts USING(idtypesupport)", nullptr},
    {"catprix", "cp.nom AS catprix", "LEFT JOIN categoriesprix cp ON cp.idcatprix=s.idcatprix", nullptr},
    {"nbtitresrattaches", "ntr.nbtitresrattaches", "LEFT JOIN mynbtitresrattaches ntr ON ntr.idsupport=s.idsupport",
     "mynbtitresrattaches AS (   SELECT ts.idsupport, COUNT(*) AS nbtitresrattaches   FROM titresupport ts   JOIN myselect ms ON ms.idsupport=ts.idsupport   GROUP BY ts.idsupport )"},
    {"nbcontratsrattaches", "ncr.nbcontratsrattaches", "LEFT JOIN mynbcontratsrattaches ncr ON ncr.idsupport=s.idsupport",
     "mynbcontratsrattaches AS (   SELECT ca.idsupport, COUNT(*) AS nbcontratsrattaches   FROM castings ca   JOIN contrats c USING(idcontrat)   JOIN myselect ms ON ms.idsupport=ca.idsupport   WHERE c.isactive   GROUP BY ca.idsupport )"},
    {"nbcontratsrattachesall", "ncra.nbcontratsrattachesall", "LEFT JOIN mynbcontratsrattachesall ncra ON ncra.idsupport=s.idsupport",
     "mynbcontratsrattachesall AS (   SELECT ca.idsupport, COUNT(*) AS nbcontratsrattachesall   FROM castings ca   JOIN contrats c USING(idcontrat)   JOIN myselect ms ON ms.idsupport=ca.idsupport   GROUP BY ca.idsupport )"},
    {"hasventes", "mhv.hasventes AS hasventes", "LEFT JOIN myhasventes mhv ON mhv.idsupport=s.idsupport",
     "myhasventes AS (   select s.idsupport AS idsupport, exists (select 1 from ventes v where v.idsupport=s.idsupport) AS HasVentes   from supports s   JOIN myselect ms ON ms.idsupport=s.idsupport )"},
    {"catsup", "cs.categories AS catsup", "LEFT JOIN mycatsup cs ON cs.idsupport=s.idsupport",
     "mycatsup AS (   SELECT idsupport,STRING_AGG(libelle,',')::VARCHAR(200) AS categories   FROM lienssupportscategories lsc   LEFT JOIN categoriessupports cs ON cs.id_categoriesupport=lsc.idcategoriesupport   GROUP BY idsupport) "},
};

std::unique_ptr<TSLTable> CreateSLTable_Supports()
{
    // idsupport must stay first, as it becomes the key. Computed names listed here, such as
    // catprix or catsup, must be spelled exactly as in kSupports or they would pass through
    // without their join.
    return MakeSLTable("supports", {"idsupport", "idtypesupport", "ref", "iscoffret", "iscompil", "nbtitres", "idprojet",
                                    "codeean", "editeurcompil", "nom", "forcenbtitrescontrolled", "label", "interprete",
                                    "declarsppf", "idcatprix", "uniquesppfid", "created", "releasedate", "declarsdrm",
                                    "forcer_listetitres_decomptes", "typesupport", "nomprojet", "nbtitresrattaches",
                                    "hasventes", "catprix", "nbcontratsrattaches", "nbcontratsrattachesall", "catsup",
                                    "idimport"});
}

// The result of ApplyComputedField can be ignored: false just means that the field has no row and
// that fieldname was left alone.
void TSmartListHelper_Supports::AddFieldCallback(TfrmSmartList *Sender, QString &fieldname)
{
    ApplyComputedField(kSupports, Sender, fieldname);
}
