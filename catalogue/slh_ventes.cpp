/*
 * Builds the field catalogue of the sales list and turns its computed fields into select
 * expressions with the joins they need. Joins used by one field sit in a table, while those to
 * titles, releases and projects serve several fields and are added once, guarded by flags. Reset
 * clears these flags and has to run before a new query is built, or the joins marked as added
 * would be left out of it. The fragments expect ventes under the alias v.
 */
#include "catalogue/slh_ventes.h"

std::unique_ptr<TSLTable> CreateSLTable_Ventes()
{
    // The order counts: idvente comes first and so becomes the key.
    return MakeSLTable("ventes", {"idvente", "datevente", "date_saisie", "nomdistributeur", "nompays", "nomtitre", "source",
                                  "nomsupport", "refsupport", "nomprojet", "qte", "ppd", "montant", "idimport", "isstream",
                                  "issync", "ispub", "libelletd", "interprete", "tors", "matchedcode", "drm", "codeclient",
                                  "country_text", "upc", "isrc", "ref", "originalamount", "rcode1", "rcode1type", "tcode1",
                                  "tcode1type", "title", "artists", "releasetitle", "releaseartists", "label", "tmpzoneid",
                                  "currency", "originalppd", "originalsource", "idcode", "rcode2", "rcode2type", "rcode3",
                                  "rcode3type", "dateorigin", "ratepaid", "titleisrc", "titleversion", "platform_text",
                                  "offer_text"});
}

void TSmartListHelper_Ventes::Reset()
{
    // Forgets which shared joins were added; joins already registered on a frame are not removed.
    titresAdded = supportsAdded = projetsAdded = false;
}

void TSmartListHelper_Ventes::AddTitres(TfrmSmartList *Sender, bool AddToWith)
{
    // A second join under the alias t would make PostgreSQL reject the query. The first call also
    // decides the placement: a later one with another AddToWith changes nothing.
    if (titresAdded)
        return;
    titresAdded = true;
    Sender->AddJoin(QStringLiteral("LEFT JOIN titres t ON t.idtitre=v.idtitre"), AddToWith);
}

void TSmartListHelper_Ventes::AddSupports(TfrmSmartList *Sender, bool AddToWith)
{
    if (supportsAdded)
        return;
    supportsAdded = true;
    Sender->AddJoin(QStringLiteral("LEFT JOIN supports s ON s.idsupport=v.idsupport"), AddToWith);
}

void TSmartListHelper_Ventes::AddProjets(TfrmSmartList *Sender, bool AddToWith)
{
    if (projetsAdded)
        return;
    projetsAdded = true;
    // The title and release joins go first because pr1 reads s.idprojet and pr2 reads t.idprojet,
    // and a join condition can only use aliases introduced before it.
    AddTitres(Sender, AddToWith);
    AddSupports(Sender, AddToWith);
    Sender->AddJoin(QStringLiteral("LEFT JOIN projets pr1 ON pr1.idprojet=s.idprojet"), AddToWith);
    Sender->AddJoin(QStringLiteral("LEFT JOIN projets pr2 ON pr2.idprojet=t.idprojet"), AddToWith);
}

// A sale without a matching row keeps its line with a Null value, thanks to the LEFT JOINs.
// matchedcode glues type and code, so 'UPC' and '123' give 'UPC:123', and is Null when either part
// is.
static const SLComputedField kVentes[] = {
    {"nomdistributeur", "di.nom AS nomdistributeur", "LEFT JOIN distributeurs di ON di.iddistributeur=v.iddistributeur", nullptr},
    {"nompays", "p.pays AS nompays", "LEFT JOIN pays p ON p.idpays=v.idpays", nullptr},
    {"issync", "v.issynchro AS issync", nullptr, nullptr},
    {"libelletd", "td.libelle AS libelletd", "LEFT JOIN typesdistributeurs td ON td.idtypedistributeur=v.idtypedistributeur", nullptr},
    {"matchedcode", "codes.codetype||':'||codes.code AS matchedcode", "LEFT JOIN codes ON codes.idcode=v.idcode", nullptr},
};

void TSmartListHelper_Ventes::AddFieldCallback(TfrmSmartList *Sender, QString &fieldname)
{
    if (ApplyComputedField(kVentes, Sender, fieldname))
        return;
    // The flags name the shared joins an expression reads. nomprojet sets only projets, since
    // AddProjets brings in the other two; its COALESCE prefers the release's project to the
    // title's.
    struct Linked { const char *field; const char *expr; bool titres, supports, projets; };
    static const Linked linked[] = {
        {"nomtitre", "t.nom AS nomtitre", true, false, false},
        {"titleisrc", "t.isrc AS titleisrc", true, false, false},
        {"titleversion", "t.version AS titleversion", true, false, false},
        {"nomsupport", "s.nom AS nomsupport", false, true, false},
        {"refsupport", "s.ref AS refsupport", false, true, false},
        {"nomprojet", "COALESCE(pr1.nom,pr2.nom) AS nomprojet", false, false, true},
        {"interprete", "COALESCE(s.interprete,t.interprete) AS interprete", true, true, false},
    };
    for (const Linked &l : linked) {
        if (fieldname != QLatin1String(l.field))
            continue;
        if (l.titres)
            AddTitres(Sender, false);
        if (l.supports)
            AddSupports(Sender, false);
        if (l.projets)
            AddProjets(Sender, false);
        // Names found in neither table leave the function unchanged, as plain columns such as qte
        // do.
        fieldname = QString::fromUtf8(l.expr);
        return;
    }
}
