#pragma once
// Shared pieces of the entity field catalogues: computed fields given as a table of select
// expression, join and common table expression.

#include "catalogue/frameSmartList.h"
#include "foundation/ResourceStrings.h"

struct SLComputedField
{
    const char *field;
    const char *expr;
    const char *join; // nullptr: none
    const char *cte;  // nullptr: none
};

// Replaces fieldname by the expression of its row in table and registers the join and the common
// table expression (never in myselect); true when the field is computed.
template <size_t N>
bool ApplyComputedField(const SLComputedField (&table)[N], TfrmSmartList *Sender, QString &fieldname)
{
    for (const SLComputedField &c : table) {
        if (fieldname != QLatin1String(c.field))
            continue;
        if (c.cte)
            Sender->AddWith(QString::fromUtf8(c.cte));
        if (c.join)
            Sender->AddJoin(QString::fromUtf8(c.join), false);
        fieldname = QString::fromUtf8(c.expr);
        return true;
    }
    return false;
}

// Fields of a catalogue in order, the first being the key.
inline std::unique_ptr<TSLTable> MakeSLTable(const char *mainTable, std::initializer_list<const char *> fields)
{
    auto t = std::make_unique<TSLTable>(QString::fromLatin1(mainTable));
    bool first = true;
    for (const char *f : fields) {
        AddSLField(*t, QString::fromLatin1(f), QString(), QString(), first);
        first = false;
    }
    return t;
}

// The shared caption keys (nomad, nomprojet, nomsociete, libellenaturecontrat, idimport,
// idtypesupport) are the GlobalResourceStrings of foundation/ResourceStrings.h.
