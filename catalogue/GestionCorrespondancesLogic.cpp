/*
 * Builds the search for the dealers' codes and carries out the deletion of codes and country
 * texts. CorrespondancesSearch returns SQL and parameters without running them, so loading the
 * list is the caller's part. Both deletions first check that there is something to delete, then
 * ask, and go on only after a Yes.
 */
#include "catalogue/GestionCorrespondancesLogic.h"

#include "platform/messages/Messages.h"

TCodesQuery CorrespondancesSearch(TCodeKind kind, const QString &signature)
{
    // The inner join leaves out codes tied to no title, while the left join keeps titles without a
    // project.
    static const QString titles = QStringLiteral(
        "SELECT c.created, c.idcode, c.title, c.provider, c.artist, c.code, t.nom, t.interprete, "
        "p.nom AS nomprojet, t.idtitre, t.isrc "
        "FROM codes c JOIN titres t ON t.idtitre = c.idtitre LEFT JOIN projets p ON p.idprojet = t.idprojet "
        "&where ORDER BY c.idcode DESC");
    static const QString releases = QStringLiteral(
        "SELECT c.created, c.idcode, c.title, c.provider, c.artist, c.code, c.codetype, s.nom, s.interprete, "
        "p.nom AS nomprojet, s.idsupport, s.ref "
        "FROM codes c JOIN supports s ON s.idsupport = c.idsupport LEFT JOIN projets p ON p.idprojet = s.idprojet "
        "&where ORDER BY c.idcode DESC");
    TCodesQuery q{kind == TCodeKind::Titles ? titles : releases, {}};
    // The macro is set even when empty, as it stands for &where in the SQL text. The signature is
    // bound as a parameter instead, so a quote in it cannot break the statement.
    if (signature.isEmpty()) {
        q.params.setMacro(QStringLiteral("where"), QString());
    } else {
        q.params.setMacro(QStringLiteral("where"), QStringLiteral("WHERE provider=:provider"));
        q.params.set(QStringLiteral("provider"), signature);
    }
    return q;
}

bool DeleteCorrespondance(pg::PgConnection &conn, const QVariant &idcode)
{
    if (idcode.isNull())
        return false;
    if (ui::MessageDlg(correspondancestexts::Ask_DeleteCode, ui::MsgType::Confirmation, ui::mbYes | ui::mbCancel) !=
        ui::mrYes)
        return false;
    conn.exec(QStringLiteral("DELETE FROM codes WHERE idcode=:id"), pg::PgParams().set(QStringLiteral("id"), idcode));
    return true;
}

TCorrespondancesPaysLogic::TCorrespondancesPaysLogic(pg::PgConnection &connection)
    : qCorrespPays(connection, [] {
          dataset::DatasetDef d;
          d.table = QStringLiteral("corresppays");
          d.key = QStringLiteral("id_corresppays");
          // The dataset orders by columns only: newest first through the negated key.
          d.select = QStringLiteral("SELECT cp.id_corresppays, cp.pays AS cor_pays, p.pays, "
                                    "-cp.id_corresppays AS newestfirst "
                                    "FROM corresppays cp LEFT JOIN pays p ON p.idpays = cp.idpays");
          // corresppays has a pays column of its own, shown here as cor_pays, while pays in this
          // result is the country's name from the joined table. Neither name may therefore be
          // written back as it stands.
          d.readOnly = {QStringLiteral("cor_pays"), QStringLiteral("pays"), QStringLiteral("newestfirst")};
          // Keys 7, 8 and 9 become -7, -8 and -9, so ascending order puts 9 first.
          d.orderBy = {QStringLiteral("newestfirst")};
          return d;
      }())
{
    qCorrespPays.open();
}

bool TCorrespondancesPaysLogic::deleteCurrent()
{
    if (qCorrespPays.currentRow() < 0)
        return false;
    if (ui::MessageDlg(correspondancestexts::Ask_DeleteCountry, ui::MsgType::Warning, ui::mbYes | ui::mbCancel) !=
        ui::mrYes)
        return false;
    qCorrespPays.deleteCurrent();
    return true;
}
