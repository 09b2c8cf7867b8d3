/*
 * Supplies the list frame with what it needs to list releases: a field catalogue, a callback that
 * can turn a field name into SQL, and the French column texts. The catalogue and the callback have
 * the types TfrmSmartList::SetupList takes. The texts are tied to the fields by spelling alone:
 * AddSLField defaults to the name plus "_short" and "_long", and SmartListText looks these keys up
 * under the window's prefix, then in GlobalResourceStrings. A renamed field therefore needs both
 * of its strings renamed too.
 */
#pragma once
#include "catalogue/slh_common.h"

// The caller owns the returned catalogue. SetupList takes its catalogue by value as a unique_ptr,
// so it has to be moved in, and a second setup needs a newly built one.
std::unique_ptr<TSLTable> CreateSLTable_Supports();

// Holds no data: both members are static, so a window can pass them as callbacks without creating
// a helper or keeping one alive while the frame uses them.
class TSmartListHelper_Supports
{
public:
    // Matches TSLTableCreatorCallback, so it can be stored wherever a window expects a catalogue
    // creator.
    static std::unique_ptr<TSLTable> CreateSLTable() { return CreateSLTable_Supports(); }
    // Matches TAddFieldCallback. fieldname is both input and output: it arrives as a catalogue
    // name and, being a reference, can be replaced by a select expression, while the joins and
    // common table expressions that expression needs are registered on Sender.
    static void AddFieldCallback(TfrmSmartList *Sender, QString &fieldname);
};

// Caption ("_short") and header hint ("_long") of each field, field after field.
TARSEL_RESOURCESTRING(slh_supports, catprix_long, "Catégorie de prix")
TARSEL_RESOURCESTRING(slh_supports, catprix_short, "Cat. prix")
TARSEL_RESOURCESTRING(slh_supports, catsup_long, "Catégories de supports")
TARSEL_RESOURCESTRING(slh_supports, catsup_short, "Cat. Supp.")
TARSEL_RESOURCESTRING(slh_supports, codeean_long, "codeean")
TARSEL_RESOURCESTRING(slh_supports, codeean_short, "codeean")
TARSEL_RESOURCESTRING(slh_supports, created_long, "created")
TARSEL_RESOURCESTRING(slh_supports, created_short, "created")
TARSEL_RESOURCESTRING(slh_supports, declarsdrm_long, "declarsdrm")
TARSEL_RESOURCESTRING(slh_supports, declarsdrm_short, "declarsdrm")
TARSEL_RESOURCESTRING(slh_supports, declarsppf_long, "declarsppf")
TARSEL_RESOURCESTRING(slh_supports, declarsppf_short, "declarsppf")
TARSEL_RESOURCESTRING(slh_supports, editeurcompil_long, "editeurcompil")
TARSEL_RESOURCESTRING(slh_supports, editeurcompil_short, "editeurcompil")
TARSEL_RESOURCESTRING(slh_supports, forcenbtitrescontrolled_long, "forcenbtitrescontrolled")
TARSEL_RESOURCESTRING(slh_supports, forcenbtitrescontrolled_short, "forcenbtitrescontrolled")
TARSEL_RESOURCESTRING(slh_supports, forcer_listetitres_decomptes_long, "forcer_listetitres_decomptes")
TARSEL_RESOURCESTRING(slh_supports, forcer_listetitres_decomptes_short, "forcer_listetitres_decomptes")
TARSEL_RESOURCESTRING(slh_supports, hasventes_long, "Ventes ?")
TARSEL_RESOURCESTRING(slh_supports, hasventes_short, "Ventes?")
TARSEL_RESOURCESTRING(slh_supports, idcatprix_long, "idcatprix")
TARSEL_RESOURCESTRING(slh_supports, idcatprix_short, "idcatprix")
TARSEL_RESOURCESTRING(slh_supports, idprojet_long, "idprojet")
TARSEL_RESOURCESTRING(slh_supports, idprojet_short, "idprojet")
TARSEL_RESOURCESTRING(slh_supports, idsupport_long, "idsupport")
TARSEL_RESOURCESTRING(slh_supports, idsupport_short, "idsupport")
TARSEL_RESOURCESTRING(slh_supports, interprete_long, "interprete")
TARSEL_RESOURCESTRING(slh_supports, interprete_short, "interprete")
TARSEL_RESOURCESTRING(slh_supports, iscoffret_long, "iscoffret")
TARSEL_RESOURCESTRING(slh_supports, iscoffret_short, "iscoffret")
TARSEL_RESOURCESTRING(slh_supports, iscompil_long, "iscompil")
TARSEL_RESOURCESTRING(slh_supports, iscompil_short, "iscompil")
TARSEL_RESOURCESTRING(slh_supports, label_long, "label")
TARSEL_RESOURCESTRING(slh_supports, label_short, "label")
TARSEL_RESOURCESTRING(slh_supports, nbcontratsrattaches_long, "Nombre de contrats rattachés")
TARSEL_RESOURCESTRING(slh_supports, nbcontratsrattaches_short, "Nb ctr")
TARSEL_RESOURCESTRING(slh_supports, nbcontratsrattachesall_long, "Nombre de contrats rattachés (actifs et inactifs)")
TARSEL_RESOURCESTRING(slh_supports, nbcontratsrattachesall_short, "Nb ctr (tous)")
TARSEL_RESOURCESTRING(slh_supports, nbtitres_long, "nbtitres")
TARSEL_RESOURCESTRING(slh_supports, nbtitres_short, "nbtitres")
TARSEL_RESOURCESTRING(slh_supports, nbtitresrattaches_long, "Nb titres rattachés")
TARSEL_RESOURCESTRING(slh_supports, nbtitresrattaches_short, "NbTitresRattachés")
TARSEL_RESOURCESTRING(slh_supports, nom_long, "nom")
TARSEL_RESOURCESTRING(slh_supports, nom_short, "nom")
TARSEL_RESOURCESTRING(slh_supports, ref_long, "ref")
TARSEL_RESOURCESTRING(slh_supports, ref_short, "ref")
TARSEL_RESOURCESTRING(slh_supports, releasedate_long, "releasedate")
TARSEL_RESOURCESTRING(slh_supports, releasedate_short, "releasedate")
TARSEL_RESOURCESTRING(slh_supports, typesupport_long, "typesupport")
TARSEL_RESOURCESTRING(slh_supports, typesupport_short, "typesupport")
TARSEL_RESOURCESTRING(slh_supports, uniquesppfid_long, "uniquesppfid")
TARSEL_RESOURCESTRING(slh_supports, uniquesppfid_short, "uniquesppfid")
