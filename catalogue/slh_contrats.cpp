/*
 * Serves the contracts list and copies a contract. CreateSLTable_Contrats lists the fields, and
 * AddFieldCallback resolves through kContrats those that need a join, a grouped query or an
 * expression. CloneContrat stands apart from that path: it calls the server's clonecontrat
 * function in a transaction and reports a failure on screen.
 */
#include "catalogue/slh_contrats.h"
#include "platform/messages/Messages.h"
#include "platform/pg/PgConnection.h"

// IS NOT TRUE makes a null IsActive count as disabled, just like false. nbbenefs counts link rows
// while nomsbenefs keeps each distinct name once, so a contract linked to two beneficiaries of the
// same name shows 2 and a single name. A contract with no linked rows gets null in these fields
// and in nbtitres.
static const SLComputedField kContrats[] = {
    {"idcontrat_isdisabled", "c.IsActive IS NOT TRUE AS idcontrat_isdisabled", nullptr, nullptr},
    {"nomsociete", "soc.nom AS nomsociete", "LEFT JOIN societes soc ON soc.idsociete=c.idsociete", nullptr},
    {"nomad", "a.nom AS nomad", "LEFT JOIN artists a ON a.idad=c.idad", nullptr},
    {"libellenaturecontrat", "nc.libelle AS libellenaturecontrat", "LEFT JOIN naturescontrats nc ON nc.idnaturecontrat=c.idnaturecontrat", nullptr},
    {"nbtitres", "nbt.nbtitres AS nbtitres", "LEFT JOIN mynbtitres nbt ON nbt.idcontrat=c.idcontrat",
     "mynbtitres AS (   SELECT tc.idcontrat, COUNT(*) AS nbtitres   FROM titrecontrat tc   JOIN myselect ms ON ms.idcontrat=tc.idcontrat   GROUP BY tc.idcontrat )"},
    {"nbbenefs", "nbb.nbbenefs AS nbbenefs", "LEFT JOIN mynbbenefs nbb ON nbb.idcontrat=c.idcontrat",
     "mynbbenefs AS (   SELECT lcb.idcontrat, COUNT(*) AS nbbenefs   FROM liencontratbenef lcb   JOIN myselect ms ON ms.idcontrat=lcb.idcontrat   GROUP BY lcb.idcontrat )"},
    {"nomsbenefs", "nomsb.nomsbenefs AS nomsbenefs", "LEFT JOIN mynomsbenefs nomsb ON nomsb.idcontrat=c.idcontrat",
     "mynomsbenefs AS (   SELECT lcb.idcontrat, STRING_AGG(DISTINCT b.nom,', ') AS nomsbenefs   FROM liencontratbenef lcb   JOIN beneficiaires b USING(idbeneficiaire)   JOIN myselect ms ON ms.idcontrat=lcb.idcontrat   GROUP BY lcb.idcontrat )"},
};

std::unique_ptr<TSLTable> CreateSLTable_Contrats()
{
    auto t = std::make_unique<TSLTable>(QStringLiteral("contrats"));
    // Ties idcontrat to a second field name, which must match the idcontrat_isdisabled row of
    // kContrats, since that row supplies its expression.
    AddSLFieldFull(*t, QStringLiteral("idcontrat"), QStringLiteral("idcontrat_isdisabled"));
    for (const char *f : {"idsociete", "idad", "territoire", "datedebut", "datefin", "pctretours", "pctretourssupcourts",
                          "abatsupcourts", "baseredevance", "qtereserve", "qpsynchro", "soldeanterieur", "lettrage", "numero",
                          "abatcompil", "idnaturecontrat", "categoriesupport", "abattementcategorie", "tauxmini", "memocontrat",
                          "date_saisie", "equivtitre", "isactive", "datefinreversements", "notes", "equivstream",
                          "nbmoisreintegrationreserves", "datedebutreversements", "nomsociete", "nomad",
                          "libellenaturecontrat", "nbtitres", "nbbenefs", "nomsbenefs", "nomexterne"})
        AddSLField(*t, QString::fromLatin1(f));
    return t;
}

void TSmartListHelper_Contrats::AddFieldCallback(TfrmSmartList *Sender, QString &fieldname)
{
    ApplyComputedField(kContrats, Sender, fieldname);
}

int CloneContrat(pg::PgConnection &connection, int oldid)
{
    // Declared outside the try block so that the handler can quote the statement.
    const QString sql = QStringLiteral("SELECT clonecontrat(:oldidcontrat)");
    try {
        // Local to the try block, so on an exception it is destroyed before the handler runs and
        // the error message does not hold the transaction open.
        pg::PgTransaction tx(connection);
        pg::PgParams p;
        p.set(QStringLiteral("oldidcontrat"), oldid);
        const QVariant id = connection.selectValue(sql, p);
        tx.commit();
        // toInt gives 0 for a null value, so a null result comes out as 0 and not as the -1 of the
        // handler.
        return id.toInt();
    } catch (const std::exception &e) {
        // With oldid 42 the message ends in "SELECT clonecontrat(42)". The replacement works on a
        // copy because replace() edits the string in place and sql is const.
        ui::ShowError(QStringLiteral("CloneContrat: ") + tarsel::errorText(e) + QLatin1Char('\n') +
                      QString(sql).replace(QStringLiteral(":oldidcontrat"), QString::number(oldid)));
        return -1;
    }
}
