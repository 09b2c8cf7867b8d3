/*
 * Opens one row of the public annuaire table and, as its details, the rows linking it to
 * beneficiaries and to actors. The constructor ties the links to their master and sets the id
 * filter before it opens anything, then opens the link sets the product flags ask for. Saving,
 * cancelling and the close question deal with the entry alone; a link is removed through its own
 * method. The visibility rules are computed from two fields of the current row, apart from any
 * widget.
 */
#include "catalogue/FicheAnnuaireLogic.h"

#include "catalogue/RecordLogic.h"
#include "platform/messages/Messages.h"

namespace {

using dataset::DatasetDef;
using recordlogic::detailDef;

const QString kIdAnnuaire = QStringLiteral("idannuaire");

// Sets the schema of the edited table only: beneficiaires and ad, named without a schema inside
// the SELECT texts, are still found through the connection's search path.
DatasetDef publicDef(DatasetDef d)
{
    d.schema = QStringLiteral("public");
    return d;
}

bool tableExists(pg::PgConnection &conn, const QString &name)
{
    // to_regclass gives NULL for an unknown table instead of raising an error, so a missing table
    // comes back as a plain false.
    return conn.selectValue(QStringLiteral("SELECT to_regclass(:name) IS NOT NULL"), pg::PgParams().set(QStringLiteral("name"), name))
        .toBool();
}

// The actor's name comes from the sibling product's own table, which may be missing too.
DatasetDef actorLinksDef(pg::PgConnection &conn)
{
    // A subquery on a missing table would make the whole SELECT fail. The typed NULL keeps a nom
    // column in the result either way.
    const QString nom = tableExists(conn, QStringLiteral("ad"))
                            ? QStringLiteral("(SELECT a.nom FROM ad a WHERE a.idad = l.idacteur)")
                            : QStringLiteral("NULL::text");
    return publicDef(detailDef(QStringLiteral("liensacteursannuaire"), QStringLiteral("idlienacteurannuaire"), kIdAnnuaire,
                               QStringLiteral("SELECT l.idlienacteurannuaire, l.idannuaire, l.idacteur, l.ismain, %1 AS nom "
                                              "FROM public.liensacteursannuaire l")
                                   .arg(nom),
                               {QStringLiteral("nom")}));
}

} // namespace

TFicheAnnuaireLogic::TFicheAnnuaireLogic(pg::PgConnection &connection, qint64 idAnnuaire, bool AIsQuorel,
                                         bool AIsTarsel, QObject *parent)
    : QObject(parent), IsQuorel(AIsQuorel), IsTarsel(AIsTarsel),
      qAnnuaire(connection, publicDef(detailDef(QStringLiteral("annuaire"), kIdAnnuaire, kIdAnnuaire))),
      qLiensBeneficiairesAnnuaire(
          connection,
          publicDef(detailDef(QStringLiteral("liensbenefsannuaire"), QStringLiteral("idlienbenefannuaire"), kIdAnnuaire,
                              QStringLiteral("SELECT l.idlienbenefannuaire, l.idannuaire, l.idbeneficiaire, l.ismain, b.nom "
                                             "FROM public.liensbenefsannuaire l "
                                             "LEFT JOIN beneficiaires b ON b.idbeneficiaire = l.idbeneficiaire"),
                              {QStringLiteral("nom")}, {QStringLiteral("nom"), QStringLiteral("idlienbenefannuaire")}))),
      qLiensActeursAnnuaire(connection, actorLinksDef(connection)),
      hasActorLinks(tableExists(connection, QStringLiteral("public.liensacteursannuaire"))), m_conn(connection)
{
    qLiensBeneficiairesAnnuaire.setMaster(&qAnnuaire);
    qLiensActeursAnnuaire.setMaster(&qAnnuaire);
    qAnnuaire.setFilterValue(idAnnuaire);
    qAnnuaire.open();
    // Without the table the set stays closed, which detachActor() tests before it looks at the
    // current row.
    if (IsQuorel && hasActorLinks)
        qLiensActeursAnnuaire.open();
    if (IsTarsel)
        qLiensBeneficiairesAnnuaire.open();
}

QVariant TFicheAnnuaireLogic::idAnnuaire() const
{
    // With no current row, as after opening on -1, the result is an invalid QVariant, for which
    // isNull() is true.
    return qAnnuaire.currentRow() >= 0 ? qAnnuaire.key() : QVariant();
}

TFicheAnnuaireLogic::Visibility TFicheAnnuaireLogic::visibilityFor(const QVariant &isforeign, const QVariant &iscompany)
{
    // A null field converts to false, so an unfilled entry counts as a resident person. For
    // isforeign true and iscompany false, the withholding tax and the person group show while the
    // VAT number and legal description are hidden.
    const bool company = iscompany.toBool();
    Visibility v;
    v.withholdingTax = isforeign.toBool();
    v.vatNumber = company;
    v.legalDescription = company;
    v.personGroup = !company;
    return v;
}

TFicheAnnuaireLogic::Visibility TFicheAnnuaireLogic::visibility() const
{
    if (qAnnuaire.currentRow() < 0)
        return visibilityFor(false, false);
    return visibilityFor(qAnnuaire.value(QStringLiteral("isforeign")), qAnnuaire.value(QStringLiteral("iscompany")));
}

bool TFicheAnnuaireLogic::Save()
{
    try {
        // With nothing pending there is no post and the result is true, so callers can save
        // without testing first.
        if (qAnnuaire.hasPendingChanges())
            qAnnuaire.post();
    } catch (const std::exception &e) {
        ui::ShowError(tarsel::errorText(e));
        return false;
    }
    return true;
}

void TFicheAnnuaireLogic::Cancel()
{
    qAnnuaire.cancel();
}

QList<dataset::CloseQuestion> TFicheAnnuaireLogic::closeQuestions()
{
    return {dataset::CloseQuestion::forDataset(qAnnuaire, QStringLiteral("Voulez-vous enregistrer cette fiche annuaire ?"))};
}

bool TFicheAnnuaireLogic::closeQuery(const dataset::CloseAnswerSource &answer)
{
    return recordlogic::closeQuery(closeQuestions(), answer);
}

bool TFicheAnnuaireLogic::detachActor()
{
    if (!qLiensActeursAnnuaire.isOpen() || qLiensActeursAnnuaire.currentRow() < 0)
        return false;
    if (ui::MessageDlg(QStringLiteral("Détacher l'acteur sélectionné de cette fiche annuaire ?"), ui::MsgType::Warning,
                       ui::mbYes | ui::mbCancel) != ui::mrYes)
        return false;
    // An exception from the delete is not caught here, unlike in Save(): it goes on to the caller,
    // and true is returned only once deleteCurrent() has come back.
    qLiensActeursAnnuaire.deleteCurrent();
    return true;
}
