/*
 * Describes to an import engine the record that a sales filter fills. A constant table gives the
 * named fields with their type, staging column and length; loops then add the numbered scratch
 * fields and the numbered globals. Fields with a column are tied to it by name, the others get a
 * null address, and each global is tied to one slot of the caller's array. That array must
 * therefore outlive the engine's use of the globals.
 */
#include "imports/SalesLevel.h"

namespace {

// A column named here must also be spelled as a name in kColumns of SalesRows.cpp, since both name
// columns of the same staging table.
struct SalesDef
{
    const char *name;
    impFieldType type;
    const char *column; // staging table column, nullptr when unbound
    int maxLength;
};

// In registration order; the order is what scripts and dumps see.
const SalesDef kSalesDefs[] = {
    {"skipstr1", iftString, nullptr, 0},
    {"skipstr2", iftString, nullptr, 0},
    {"skipstr3", iftString, nullptr, 0},
    {"idrelease", iftInteger, "idsupport", 0},
    {"idtitle", iftInteger, "idtitre", 0},
    {"tors", iftString, "tors", 0},
    {"title", iftString, "title", 100},
    {"releasetitle", iftString, "releasetitle", 100},
    {"artists", iftString, "artists", 50},
    {"releaseartists", iftString, "releaseartists", 50},
    {"label", iftString, "label", 50},
    {"country", iftString, "country_text", 40},
    {"saledate", iftDate, "datevente", 0},
    {"source", iftString, "source", 0},
    {"units", iftInteger, "qte", 0},
    {"uprice", iftFloat, "ppd", 0},
    {"amount", iftFloat, "montant", 0},
    {"drm", iftFloat, "drm", 0},
    {"currency", iftString, "currency", 0},
    {"codeclient", iftString, "codeclient", 50},
    {"idcountry", iftInteger, "idpays", 0},
    {"iddealer", iftInteger, "iddistributeur", 0},
    {"isstream", iftBoolean, "isstream", 0},
    {"issync", iftBoolean, "issynchro", 0},
    {"ispub", iftBoolean, "ispub", 0},
    {"platform_text", iftString, "platform_text", 40},
    {"offer_text", iftString, "offer_text", 200},
    {"isrc", iftString, "isrc", 0},
    {"upc", iftString, "upc", 0},
    {"tcode1", iftString, "tcode1", 0},
    {"rcode1", iftString, "rcode1", 0},
    {"rcode2", iftString, "rcode2", 0},
    {"rcode3", iftString, "rcode3", 0},
    {"iddealertype", iftInteger, "idtypedistributeur", 0},
    {"dateorigin", iftDate, "dateorigin", 0},
    {"ratepaid", iftFloat, "ratepaid", 0},
};

} // namespace

TImpLevel *RegisterSalesLevel(TImporter &engine, TSalesGlobals &globals)
{
    TImpLevel *sales = engine.AddLevel(nullptr, QStringLiteral("sales"));
    for (const SalesDef &d : kSalesDefs) {
        // The cast keeps the null typed as an address, apart from the call above it that passes a
        // column name as text.
        if (d.column)
            engine.AddFieldDef(sales, QString::fromLatin1(d.name), d.type, QString::fromLatin1(d.column), d.maxLength);
        else
            engine.AddFieldDef(sales, QString::fromLatin1(d.name), d.type, static_cast<void *>(nullptr), d.maxLength);
    }
    // The table's 36 entries and the 10 texts, 3 integers and 10 floats added here make the
    // level's 59 definitions.
    for (int i = 1; i <= 10; ++i)
        engine.AddFieldDef(sales, QStringLiteral("str%1").arg(i), iftString, static_cast<void *>(nullptr), 0);
    for (int i = 1; i <= 3; ++i)
        engine.AddFieldDef(sales, QStringLiteral("int%1").arg(i), iftInteger, static_cast<void *>(nullptr), 0);
    for (int i = 1; i <= 10; ++i)
        engine.AddFieldDef(sales, QStringLiteral("flt%1").arg(i), iftFloat, static_cast<void *>(nullptr), 0);

    // One counter runs through the three loops, so the slots follow registration order: gstr1 to
    // gstr3 take 0 to 2, gint1 to gint3 take 3 to 5, gflt1 to gflt10 take 6 to 15. A changed loop
    // count needs the same change in the size of TSalesGlobals, or an address would fall outside
    // the array.
    int g = 0;
    for (int i = 1; i <= 3; ++i)
        engine.AddGlobalField(QStringLiteral("gstr%1").arg(i), iftString, &globals[size_t(g++)]);
    for (int i = 1; i <= 3; ++i)
        engine.AddGlobalField(QStringLiteral("gint%1").arg(i), iftInteger, &globals[size_t(g++)]);
    for (int i = 1; i <= 10; ++i)
        engine.AddGlobalField(QStringLiteral("gflt%1").arg(i), iftFloat, &globals[size_t(g++)]);
    return sales;
}
