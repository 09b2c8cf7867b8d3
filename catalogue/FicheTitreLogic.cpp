/*
 * Holds the data side of the title window: one master dataset for the title, with contracts,
 * codes, sales and releases attached to it as details. The title, contracts and codes open in the
 * constructor, while sales and releases wait until their tab is chosen. Edits are posted through
 * postTitre and postTitreContrats, which both the save methods and the closing questions use, so
 * the related code and castings are updated with them. Drops and link deletions write SQL directly
 * in a transaction, then reload the affected dataset. SaveIsrc carries the previous ISRC from the
 * start of an edit to the post that replaces it.
 */
#include "catalogue/FicheTitreLogic.h"

#include "catalogue/RecordCodes.h"
#include "foundation/Codes.h"
#include "catalogue/RecordLogic.h"
#include "platform/messages/Messages.h"

namespace {

using dataset::DatasetDef;
using dataset::EditableDataset;
using recordlogic::detailDef;

// The filter column is also the key, so the dataset holds at most the one title whose id is set in
// the constructor. A new title starts with declarsppf set to true.
DatasetDef titresDef()
{
    DatasetDef d;
    d.table = QStringLiteral("titres");
    d.key = QStringLiteral("idtitre");
    d.filterColumn = QStringLiteral("idtitre");
    d.insertDefaults = {{QStringLiteral("declarsppf"), true}};
    return d;
}

// The columns listed after the query come from joined tables or are computed, and do not belong to
// titrecontrat. Left joins keep a link visible when its contract, company or artist is not found.
// In nomad, coalesce stops one null part from making the whole name null: nom 'A' with a null
// prenom gives 'A ' and, once trimmed, 'A'.
DatasetDef contratsDef()
{
    return detailDef(
        QStringLiteral("titrecontrat"), QStringLiteral("idtitrecontrat"), QStringLiteral("idtitre"),
        QStringLiteral("SELECT tc.idtitrecontrat, tc.idtitre, tc.idcontrat, tc.ratio, c.numero AS nomcontrat, "
                       "s.nom AS nomsociete, left(trim(coalesce(a.nom, '') || ' ' || coalesce(a.prenom, '')), 200) "
                       "AS nomad, a.idad, c.isactive FROM titrecontrat tc "
                       "LEFT JOIN contrats c ON c.idcontrat = tc.idcontrat "
                       "LEFT JOIN societes s ON s.idsociete = c.idsociete "
                       "LEFT JOIN artists a ON a.idad = c.idad"),
        {QStringLiteral("nomcontrat"), QStringLiteral("nomsociete"), QStringLiteral("nomad"), QStringLiteral("idad"),
         QStringLiteral("isactive")},
        {QStringLiteral("nomcontrat"), QStringLiteral("idtitrecontrat")});
}

DatasetDef codesDef()
{
    return detailDef(QStringLiteral("codes"), QStringLiteral("idcode"), QStringLiteral("idtitre"));
}

// Left joins keep a sale in the list, and therefore in the grid's totals, when its country or
// distributor is missing.
DatasetDef ventesDef()
{
    return detailDef(
        QStringLiteral("ventes"), QStringLiteral("idvente"), QStringLiteral("idtitre"),
        QStringLiteral("SELECT v.idvente, v.idtitre, v.qte, v.source, v.datevente, v.montant, v.ppd, p.pays, "
                       "d.nom AS distributeur, v.iddistributeur, v.idpays, v.idimport, v.date_saisie, v.isstream, "
                       "v.issynchro FROM ventes v LEFT JOIN pays p ON p.idpays = v.idpays "
                       "LEFT JOIN distributeurs d ON d.iddistributeur = v.iddistributeur"),
        {QStringLiteral("pays"), QStringLiteral("distributeur")});
}

// The inner join needs an existing release for each link, while the left join still shows a
// release that has no type. The displayed columns belong to the joined tables, so a row here
// stands for a link and not for the release itself.
DatasetDef supportsDef()
{
    return detailDef(QStringLiteral("titresupport"), QStringLiteral("idtitresupport"), QStringLiteral("idtitre"),
                       QStringLiteral("SELECT ts.idtitresupport, ts.idtitre, s.idsupport, s.ref, s.nom, s.interprete, "
                                      "t.nom AS typesupp FROM titresupport ts "
                                      "JOIN supports s ON s.idsupport = ts.idsupport "
                                      "LEFT JOIN typessupports t ON t.idtypesupport = s.idtypesupport"),
                       {QStringLiteral("idsupport"), QStringLiteral("ref"), QStringLiteral("nom"),
                        QStringLiteral("interprete"), QStringLiteral("typesupp")},
                       {QStringLiteral("nom"), QStringLiteral("idtitresupport")});
}

QString showError(const std::exception &e)
{
    const QString text = tarsel::errorText(e);
    ui::ShowError(text);
    return text;
}

} // namespace

// An index outside the four tabs gives an empty string.
QString TFicheTitreLogic::tabCaption(int tab)
{
    switch (tab) {
    case lgGeneralites:
        return QStringLiteral("Généralités");
    case lgVentes:
        return QStringLiteral("Ventes");
    case lgCodes:
        return QStringLiteral("Codes");
    case lgSupports:
        return QStringLiteral("Supports");
    }
    return QString();
}

TFicheTitreLogic::TFicheTitreLogic(pg::PgConnection &connection, int idTitre, QObject *parent)
    : QObject(parent), qTitres(connection, titresDef()), qTitreContrats(connection, contratsDef()),
      qCodes(connection, codesDef()), qVentes(connection, ventesDef()), qTitreSupport(connection, supportsDef()),
      m_conn(connection)
{
    // The details are tied to the title before anything is opened, so they follow its current row
    // from their first load.
    for (EditableDataset *d : {&qTitreContrats, &qCodes, &qVentes, &qTitreSupport})
        d->setMaster(&qTitres);
    // Connected before the dataset opens and before the window can call insert(), so the first
    // change of state is already caught.
    connect(&qTitres, &EditableDataset::stateChanged, this, [this](EditableDataset::State s) {
        // An edit takes the ISRC before its first change; a new title compares with the marker.
        if (s == EditableDataset::State::Edit)
            SaveIsrc = qTitres.value(QStringLiteral("isrc")).toString();
        else if (s == EditableDataset::State::Insert)
            SaveIsrc = kEmptyCodeMarker;
    });
    // The filter value has to be set before open(), since it decides which title is loaded. The
    // details opened next take their key from that row.
    qTitres.setFilterValue(idTitre);
    qTitres.open();
    qTitreContrats.open();
    qCodes.open();
}

// A null result covers both a closed dataset and one without a current row. Callers use it as the
// test for whether links can be attached, so it must be checked before being used as a parameter.
QVariant TFicheTitreLogic::idTitre() const
{
    return qTitres.isOpen() && qTitres.currentRow() >= 0 ? qTitres.key() : QVariant();
}

QString TFicheTitreLogic::caption() const
{
    return QStringLiteral("Titre ") + (qTitres.currentRow() >= 0 ? qTitres.value(QStringLiteral("nom")).toString()
                                                                  : QString());
}

bool TFicheTitreLogic::contractsEnabled() const
{
    return !idTitre().isNull();
}

bool TFicheTitreLogic::tabsEnabled() const
{
    return qTitres.state() != EditableDataset::State::Insert;
}

// Writes allow only to refuse, so the caller must pass true. Only unsaved changes to the title
// block the move, not those in the detail datasets. An exception from open() is left to the
// caller, which cancels the move.
void TFicheTitreLogic::tabChanging(int newTabIndex, bool &allow)
{
    if (qTitres.hasPendingChanges()) {
        ui::ShowMessage(resstr::FicheTitre::Err_MustSaveFirst);
        allow = false;
        return;
    }
    // The codes are already open from the constructor, so their tab needs nothing here.
    if (newTabIndex == lgVentes)
        qVentes.open();
    else if (newTabIndex == lgSupports)
        qTitreSupport.open();
}

void TFicheTitreLogic::refreshIfOpen(EditableDataset &d)
{
    if (d.isOpen())
        d.refresh();
}

// The callback passed to post() receives the dataset with its key, which a new title needs before
// a code can refer to it. If the ISRC goes from A to B, ReplaceRecordCode gets A from SaveIsrc and
// B from the row.
void TFicheTitreLogic::postTitre()
{
    // The title and its ISRC code are written together.
    qTitres.post([this](EditableDataset &ds, bool) {
        ReplaceRecordCode(m_conn, QStringLiteral("idtitre"), ds.key(), QStringLiteral("ISRC"), SaveIsrc,
                          ds.value(QStringLiteral("isrc")).toString());
    });
    // Updated only after the post has succeeded: a failure leaves the old value in place for the
    // next attempt. The next replacement then starts from the code just written, and the codes are
    // reloaded because that row may have changed.
    SaveIsrc = qTitres.value(QStringLiteral("isrc")).toString();
    refreshIfOpen(qCodes);
}

void TFicheTitreLogic::postTitreContrats()
{
    // A ratio changes the computed castings: both are written together.
    pg::PgTransaction tx(m_conn);
    qTitreContrats.post();
    RecalculCastings(m_conn);
    // The commit comes last, so an exception from the post or the recalculation leaves the method
    // before either is committed.
    tx.commit();
}

// --- saving -------------------------------------------------------------------------------------------

bool TFicheTitreLogic::Save()
{
    try {
        // The title goes first because links refer to its key. The three posts are separate: if
        // the releases fail, the title already posted stays posted, the contracts are not
        // attempted and the method returns false. With nothing pending it returns true.
        if (qTitres.hasPendingChanges())
            postTitre();
        if (qTitreSupport.hasPendingChanges())
            qTitreSupport.post();
        if (qTitreContrats.hasPendingChanges())
            postTitreContrats();
    } catch (const std::exception &e) {
        showError(e);
        return false;
    }
    return true;
}

// Posts pending title changes and keeps the record in use, so the contract rows are reloaded for
// the title as saved. Without pending title changes it posts nothing and returns true.
bool TFicheTitreLogic::SaveWithoutClosing()
{
    try {
        if (qTitres.hasPendingChanges()) {
            postTitre();
            qTitreContrats.refresh();
        }
    } catch (const std::exception &e) {
        showError(e);
        return false;
    }
    return true;
}

void TFicheTitreLogic::CancelAll()
{
    for (EditableDataset *d : {&qTitres, &qTitreSupport, &qTitreContrats})
        d->cancel();
}

QList<dataset::CloseQuestion> TFicheTitreLogic::closeQuestions()
{
    using dataset::CloseQuestion;
    CloseQuestion t = CloseQuestion::forDataset(qTitres, resstr::FicheTitre::Ask_SaveTitleData, lgGeneralites);
    // The post actions are replaced so that saving from a closing question also writes the ISRC
    // code or recalculates the castings, as Save() does. A plain dataset post would leave them
    // out.
    t.post = [this] { postTitre(); };
    CloseQuestion c = CloseQuestion::forDataset(qTitreContrats, resstr::FicheTitre::Ask_SaveContractData, lgGeneralites);
    c.post = [this] { postTitreContrats(); };
    return {t, c};
}

bool TFicheTitreLogic::closeQuery(const dataset::CloseAnswerSource &answer)
{
    return recordlogic::closeQuery(closeQuestions(), answer);
}

// --- contracts ----------------------------------------------------------------------------------------

QString TFicheTitreLogic::contractDragMessage(const grid::GridDrop &drop) const
{
    // The missing key is tested first, so an unsaved title gets that message even when the drag
    // contains no contract either.
    if (idTitre().isNull())
        return resstr::FicheTitre::Err_SaveTitleBeforeAttachingAContract;
    if (!drop.hasColumn(QStringLiteral("idcontrat")))
        return resstr::FicheTitre::Err_YouMustDragAContractHere;
    return QString();
}

// Adds the dropped contracts in one transaction and returns how many links were created. Dropping
// 3 contracts of which 1 is already attached shows one error, inserts 2 rows, recalculates the
// castings once and returns 2.
int TFicheTitreLogic::dropContracts(const grid::GridDrop &drop)
{
    const QVariant id = idTitre();
    if (id.isNull() || !drop.hasColumn(QStringLiteral("idcontrat")))
        return 0;
    int created = 0;
    {
        pg::PgTransaction tx(m_conn);
        for (const grid::GridDropItem &item : drop.items(QStringLiteral("idcontrat"))) {
            const auto p = pg::PgParams().set(QStringLiteral("idtitre"), id).set(QStringLiteral("idcontrat"), item.key);
            // The check runs on the same connection as the inserts, so it also sees links added
            // earlier in this loop. A contract repeated within one drop would therefore be
            // reported and not inserted twice.
            const pg::PgResult found =
                m_conn.exec(QStringLiteral("SELECT c.numero FROM titrecontrat tc JOIN contrats c USING (idcontrat) "
                                           "WHERE tc.idtitre = :idtitre AND tc.idcontrat = :idcontrat"),
                            p);
            if (found.rowCount() > 0) {
                ui::ShowError(resstr::FicheTitre::Err_ContractIsAlreadyAttachedToThisTitle.format(found.value(0, 0).toString()));
                continue;
            }
            // A source without a ratio (the contract list) leaves it unset, as the contract window does.
            m_conn.exec(
                QStringLiteral(
                    "INSERT INTO titrecontrat (idtitre, idcontrat, ratio) VALUES (:idtitre, :idcontrat, :ratio)"),
                pg::PgParams().set(QStringLiteral("idtitre"), id).set(QStringLiteral("idcontrat"), item.key).set(QStringLiteral("ratio"), item.ratio.isValid() ? QVariant(item.ratio.toDouble()) : QVariant()));
            ++created;
        }
        // The recalculation comes after all the inserts and before the commit, so links and
        // castings become visible together. It is skipped when no link was added.
        if (created > 0)
            RecalculCastings(m_conn);
        tx.commit();
    }
    if (created > 0)
        qTitreContrats.refresh();
    return created;
}

void TFicheTitreLogic::deleteContractLinks(const QList<qint64> &idtitrecontrat)
{
    if (idtitrecontrat.isEmpty())
        return;
    // Pending edits are dropped first, so an unsaved ratio is not kept for a row about to be
    // deleted, and the refresh at the end starts from a dataset without changes.
    qTitreContrats.cancel();
    QVariantList ids;
    for (qint64 k : idtitrecontrat)
        ids << k;
    {
        pg::PgTransaction tx(m_conn);
        // The title's id is part of the condition, so a link key belonging to another title
        // deletes nothing. The whole selection goes in one statement as an array.
        m_conn.exec(
            QStringLiteral("DELETE FROM titrecontrat WHERE idtitre = :idtitre AND idtitrecontrat = ANY(:ids::int[])"),
            pg::PgParams().set(QStringLiteral("idtitre"), idTitre()).set(QStringLiteral("ids"), ids));
        RecalculCastings(m_conn);
        tx.commit();
    }
    qTitreContrats.refresh();
}

// --- releases -----------------------------------------------------------------------------------------

bool TFicheTitreLogic::acceptsReleases(const grid::GridDrop &drop)
{
    return drop.hasColumn(QStringLiteral("idsupport"));
}

// Follows the same pattern as dropContracts(): one transaction, existing links reported and
// skipped, and one recalculation if something was added. The returned count leaves out the skipped
// releases.
int TFicheTitreLogic::dropReleases(const grid::GridDrop &drop)
{
    const QVariant id = idTitre();
    if (id.isNull() || !acceptsReleases(drop))
        return 0;
    int created = 0;
    {
        pg::PgTransaction tx(m_conn);
        for (qint64 idsupport : drop.keys(QStringLiteral("idsupport"))) {
            const auto p = pg::PgParams().set(QStringLiteral("idtitre"), id).set(QStringLiteral("idsupport"), idsupport);
            if (m_conn
                    .selectValue(QStringLiteral("SELECT count(*) FROM titresupport WHERE idtitre = :idtitre "
                                                "AND idsupport = :idsupport"),
                                 p)
                    .toInt() > 0) {
                // The name is read only for a duplicate, to say which release was refused. The
                // loop then goes on with the remaining releases.
                const QString nom = m_conn
                                        .selectValue(QStringLiteral("SELECT nom FROM supports WHERE idsupport = :id"),
                                                     pg::PgParams().set(QStringLiteral("id"), idsupport))
                                        .toString();
                ui::ShowError(QStringLiteral("Le support ") + nom + QStringLiteral(" est déjà lié à ce titre."));
                continue;
            }
            m_conn.exec(QStringLiteral("INSERT INTO titresupport (idtitre, idsupport) VALUES (:idtitre, :idsupport)"),
                        p);
            ++created;
        }
        if (created > 0)
            RecalculCastings(m_conn);
        tx.commit();
    }
    // The releases dataset stays closed until its tab is first chosen, so it is reloaded only if
    // open. Otherwise the new links are read when the tab opens it.
    if (created > 0)
        refreshIfOpen(qTitreSupport);
    return created;
}
