/*
 * Holds the datasets of one project, opens them as their tabs are shown, saves the project row,
 * and links or unlinks releases and titles. qProjets is the master of the three other datasets, so
 * its current row decides what they list, and its key is what a drop writes. Linking does not edit
 * the datasets: setProject updates idprojet directly in the database, and the dataset concerned is
 * then refreshed. Detaching is the same update with a null project, so no row is deleted.
 */
#include "catalogue/FicheProjetLogic.h"

#include "foundation/DataModule.h"
#include "catalogue/RecordLogic.h"
#include "platform/messages/Messages.h"

namespace {

using dataset::DatasetDef;
using dataset::EditableDataset;
using recordlogic::detailDef;

const QString kIdProjet = QStringLiteral("idprojet");

// Turns the ids into the variant list that is bound as the single :ids array parameter.
QVariantList variants(const QList<qint64> &ids)
{
    QVariantList out;
    for (qint64 k : ids)
        out << k;
    return out;
}

} // namespace

// The LEFT JOIN keeps releases that have no type; their typesupport is null.
TFicheProjetLogic::TFicheProjetLogic(pg::PgConnection &connection, int idProjet, QObject *parent)
    : QObject(parent), qProjets(connection, detailDef(QStringLiteral("projets"), QStringLiteral("idprojet"), kIdProjet)),
      qSUP(connection,
           detailDef(QStringLiteral("supports"), QStringLiteral("idsupport"), kIdProjet,
                     QStringLiteral("SELECT s.idsupport, s.idprojet, s.ref, s.nom, t.nom AS typesupport FROM supports s "
                                    "LEFT JOIN typessupports t ON t.idtypesupport = s.idtypesupport"),
                     {QStringLiteral("typesupport")}, {QStringLiteral("nom"), QStringLiteral("idsupport")})),
      qTitres(connection, detailDef(QStringLiteral("titres"), QStringLiteral("idtitre"), kIdProjet,
                                    QStringLiteral("SELECT idtitre, idprojet, nom, interprete FROM titres"), {},
                                    {QStringLiteral("nom"), QStringLiteral("idtitre")})),
      qVentesProjets(connection, detailDef(QStringLiteral("ventesprojets"), QStringLiteral("idvp"), kIdProjet)),
      m_conn(connection)
{
    // The details are tied to the master but stay closed here; tabChanging opens each one when its
    // tab is chosen.
    for (EditableDataset *d : {&qSUP, &qTitres, &qVentesProjets})
        d->setMaster(&qProjets);
    // The filter is set before opening so that just this project is read. With -1 no row comes
    // back, and idProjet() stays null until a row is inserted.
    qProjets.setFilterValue(idProjet);
    qProjets.open();
}

// Null means that there is no current project row; the drop methods and the window test for it
// before using the key.
QVariant TFicheProjetLogic::idProjet() const
{
    return qProjets.isOpen() && qProjets.currentRow() >= 0 ? qProjets.key() : QVariant();
}

QString TFicheProjetLogic::caption() const
{
    // The name is read from the dataset, so the title also follows edits that are not saved yet.
    return QStringLiteral("Projet ") +
           (qProjets.currentRow() >= 0 ? qProjets.value(QStringLiteral("nom")).toString() : QString());
}

void TFicheProjetLogic::tabChanging(int newTabIndex)
{
    // Index 0 needs nothing here, because qProjets is opened by the constructor.
    if (newTabIndex == liSupports)
        qSUP.open();
    else if (newTabIndex == liTitres)
        qTitres.open();
    else if (newTabIndex == liCumulVentes)
        qVentesProjets.open();
}

bool TFicheProjetLogic::Save()
{
    try {
        // Without pending changes nothing is sent and the result is still true, so OK can close an
        // untouched window.
        if (qProjets.hasPendingChanges()) {
            qProjets.post();
            // The shared list is reloaded by closing and reopening it, and just when it is in use.
            // DM may be null when the logic runs on a connection of its own.
            if (DM && DM->qProjets.Active()) {
                DM->qProjets.Close();
                DM->qProjets.Open();
            }
        }
    } catch (const std::exception &e) {
        ui::ShowError(tarsel::errorText(e));
        return false;
    }
    return true;
}

void TFicheProjetLogic::Cancel()
{
    qProjets.cancel();
}

QList<dataset::CloseQuestion> TFicheProjetLogic::closeQuestions()
{
    using dataset::CloseQuestion;
    // The sales question comes before the project question, and each carries the index of the tab
    // to show.
    CloseQuestion v = CloseQuestion::forDataset(
        qVentesProjets, QStringLiteral("Voulez-vous enregistrer les modifications apportées à ces ventes projet ?"),
        liCumulVentes);
    CloseQuestion p = CloseQuestion::forDataset(
        qProjets, QStringLiteral("Voulez-vous enregistrer les modifications apportées à ce projet ?"), lgGeneralites);
    return {v, p};
}

bool TFicheProjetLogic::closeQuery(const dataset::CloseAnswerSource &answer)
{
    return recordlogic::closeQuery(closeQuestions(), answer);
}

void TFicheProjetLogic::setProject(const QString &table, const QString &key, const QList<qint64> &ids,
                                   const QVariant &idprojet)
{
    // Table and column names cannot be bound as parameters, so they are quoted into the text,
    // while the values are bound. For releases 4 and 9, both rows of supports get the new idprojet
    // in one statement; a null variant writes NULL. The int[] cast requires ids that fit in 32
    // bits, although the list holds qint64.
    m_conn.exec(QStringLiteral("UPDATE %1 SET idprojet = :idprojet WHERE %2 = ANY(:ids::int[])")
                    .arg(m_conn.quoteIdent(table), m_conn.quoteIdent(key)),
                pg::PgParams().set(QStringLiteral("idprojet"), idprojet).set(QStringLiteral("ids"), variants(ids)));
}

bool TFicheProjetLogic::acceptsReleases(const grid::GridDrop &drop)
{
    return drop.hasColumn(QStringLiteral("idsupport"));
}

int TFicheProjetLogic::dropReleases(const grid::GridDrop &drop)
{
    // A project not yet saved may have no key, and then nothing is attached. A release that
    // belongs to another project moves to this one, as the update overwrites idprojet. The result
    // counts the dropped ids.
    const QVariant id = idProjet();
    if (id.isNull() || !acceptsReleases(drop))
        return 0;
    const QList<qint64> ids = drop.keys(QStringLiteral("idsupport"));
    if (ids.isEmpty())
        return 0;
    // Asked before the transaction begins, so that no row stays locked while the dialog waits.
    const bool withTitles =
        ui::MessageDlg(QStringLiteral("Souhaitez-vous également rattacher les titres liés à ce support à ce projet ?"),
                       ui::MsgType::Confirmation, ui::mbYesNo) == ui::mrYes;
    {
        // Releases and titles change together: if the second update throws, commit() is not
        // reached.
        pg::PgTransaction tx(m_conn);
        setProject(QStringLiteral("supports"), QStringLiteral("idsupport"), ids, id);
        if (withTitles)
            m_conn.exec(QStringLiteral("UPDATE titres SET idprojet = :idprojet WHERE idtitre IN "
                                       "(SELECT idtitre FROM titresupport WHERE idsupport = ANY(:ids::int[]))"),
                        pg::PgParams().set(QStringLiteral("idprojet"), id).set(QStringLiteral("ids"), variants(ids)));
        tx.commit();
    }
    // Refreshed after the commit, to read the final rows. A dataset still closed is read when its
    // tab opens.
    if (qSUP.isOpen())
        qSUP.refresh();
    if (withTitles && qTitres.isOpen())
        qTitres.refresh();
    return int(ids.size());
}

void TFicheProjetLogic::detachReleases(const QList<qint64> &idsupport)
{
    if (idsupport.isEmpty())
        return;
    // The null project detaches the releases. Their titles keep their own idprojet. qSUP is
    // expected to be open, as it is refreshed without a test.
    setProject(QStringLiteral("supports"), QStringLiteral("idsupport"), idsupport, QVariant());
    qSUP.refresh();
}

bool TFicheProjetLogic::acceptsTitles(const grid::GridDrop &drop)
{
    return drop.hasColumn(QStringLiteral("idtitre"));
}

int TFicheProjetLogic::dropTitles(const grid::GridDrop &drop)
{
    const QVariant id = idProjet();
    if (id.isNull() || !acceptsTitles(drop))
        return 0;
    const QList<qint64> ids = drop.keys(QStringLiteral("idtitre"));
    if (ids.isEmpty())
        return 0;
    // One statement is enough here, so there is no explicit transaction; the releases that carry
    // these titles are left as they are.
    setProject(QStringLiteral("titres"), QStringLiteral("idtitre"), ids, id);
    if (qTitres.isOpen())
        qTitres.refresh();
    return int(ids.size());
}

void TFicheProjetLogic::detachTitles(const QList<qint64> &idtitre)
{
    if (idtitre.isEmpty())
        return;
    setProject(QStringLiteral("titres"), QStringLiteral("idtitre"), idtitre, QVariant());
    qTitres.refresh();
}
