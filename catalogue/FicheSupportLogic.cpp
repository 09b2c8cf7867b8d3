/*
 * Holds the data work behind a release window: one master dataset, qSUP, and seven detail datasets
 * that follow its current row. The constructor opens the release and the details needed at once;
 * tabChanging opens the others when their tab is entered. Typed edits stay pending in the datasets
 * until postAll writes them, release first. Drops and title removals go round the datasets with
 * direct SQL on the shared connection, so they read the touched datasets again afterwards. SaveUPC
 * links editing to saving, as it keeps the code the record had before the edit.
 */
#include "catalogue/FicheSupportLogic.h"

#include "foundation/Codes.h"
#include "catalogue/RecordLogic.h"
#include "platform/messages/Messages.h"

namespace {

using dataset::DatasetDef;
using dataset::EditableDataset;
using recordlogic::detailDef;

DatasetDef supportsDef()
{
    DatasetDef d = detailDef(QStringLiteral("supports"), QStringLiteral("idsupport"), QStringLiteral("idsupport"));
    // A new release starts with these five flags set rather than null, and only declarsppf starts
    // true.
    d.insertDefaults = {{QStringLiteral("declarsppf"), true},   {QStringLiteral("declarsdrm"), false},
                        {QStringLiteral("iscompil"), false},    {QStringLiteral("iscoffret"), false},
                        {QStringLiteral("forcer_listetitres_decomptes"), false}};
    return d;
}

const QString kIdSupport = QStringLiteral("idsupport");

} // namespace

// The table coffrets is used twice, linked by a different column each time. With a row (idcoffret
// 10, idsupport 4), release 10 sees it in qCoffrets as its content, and release 4 sees it in
// qCoffretsLies as a box set it belongs to. The column lists after the SELECT texts name what
// comes from joins or a subquery, not from the dataset's own table.
TFicheSupportLogic::TFicheSupportLogic(pg::PgConnection &connection, int idSupport, QObject *parent)
    : QObject(parent), qSUP(connection, supportsDef()),
      qLSC(connection, detailDef(QStringLiteral("lienssupportscategories"), QStringLiteral("idliencategoriesupport"), kIdSupport)),
      qCAST(connection,
            detailDef(QStringLiteral("castings"), QStringLiteral("idcasting"), kIdSupport,
                   QStringLiteral("SELECT c.idcasting, c.idcontrat, c.idsupport, c.proratan, c.proratad, c.nbtitres, "
                                  "ct.isactive, ct.numero FROM castings c LEFT JOIN contrats ct ON ct.idcontrat = c.idcontrat"),
                   {QStringLiteral("isactive"), QStringLiteral("numero")},
                   // in the order of the contract numbers the grid shows
                   {QStringLiteral("numero"), QStringLiteral("idcasting")})),
      qCoffrets(connection, detailDef(QStringLiteral("coffrets"), QStringLiteral("idcoffretserial"), QStringLiteral("idcoffret"))),
      qTitresSupports(
          connection,
          detailDef(QStringLiteral("titresupport"), QStringLiteral("idtitresupport"), kIdSupport,
                 QStringLiteral("SELECT ts.idtitresupport, ts.idtitre, ts.idsupport, ts.dealamont, t.nom, t.version, "
                                "t.isrc, t.interprete, t.upc, (SELECT count(*) FROM titrecontrat tc "
                                "WHERE tc.idtitre = ts.idtitre) AS nbcontrats FROM titresupport ts "
                                "LEFT JOIN titres t ON t.idtitre = ts.idtitre"),
                 {QStringLiteral("nom"), QStringLiteral("version"), QStringLiteral("isrc"), QStringLiteral("interprete"),
                  QStringLiteral("upc"), QStringLiteral("nbcontrats")},
                 {QStringLiteral("nom"), QStringLiteral("idtitresupport")})),
      qCodes(connection, detailDef(QStringLiteral("codes"), QStringLiteral("idcode"), kIdSupport)),
      qVentes(connection,
              detailDef(QStringLiteral("ventes"), QStringLiteral("idvente"), kIdSupport,
                     QStringLiteral("SELECT v.idvente, v.qte, v.source, v.datevente, v.montant, v.ppd, p.pays, "
                                    "d.nom AS distributeur, v.idsupport, v.idimport, v.date_saisie, v.issynchro, "
                                    "v.isstream, td.libelle AS typedistributeur, v.idcode, v.upc, v.title, v.artists "
                                    "FROM ventes v LEFT JOIN pays p ON p.idpays = v.idpays "
                                    "LEFT JOIN distributeurs d ON d.iddistributeur = v.iddistributeur "
                                    "LEFT JOIN typesdistributeurs td ON td.idtypedistributeur = v.idtypedistributeur"),
                     {QStringLiteral("pays"), QStringLiteral("distributeur"), QStringLiteral("typedistributeur")})),
      qCoffretsLies(connection,
                    detailDef(QStringLiteral("coffrets"), QStringLiteral("idcoffretserial"), kIdSupport,
                           QStringLiteral("SELECT c.idcoffretserial, c.idcoffret, c.idsupport, s.nom FROM coffrets c "
                                          "LEFT JOIN supports s ON s.idsupport = c.idcoffret"),
                           {QStringLiteral("nom")})),
      m_conn(connection)
{
    // The details are tied to the master before anything is opened, so the opens below already
    // have a release to follow.
    for (EditableDataset *d : {&qLSC, &qCAST, &qCoffrets, &qTitresSupports, &qCodes, &qVentes, &qCoffretsLies})
        d->setMaster(&qSUP);
    // Connected before qSUP opens, so no change of state is missed. On entering Edit, codeean
    // still holds the old code; it has to be copied now because postSUP needs it after the user
    // has typed over it.
    connect(&qSUP, &EditableDataset::stateChanged, this, [this](EditableDataset::State s) {
        if (s == EditableDataset::State::Edit)
            SaveUPC = qSUP.value(QStringLiteral("codeean")).toString();
        else if (s == EditableDataset::State::Insert)
            SaveUPC = kEmptyCodeMarker;
    });
    // The filter is set before the open, so that the open reads just the requested release.
    qSUP.setFilterValue(idSupport);
    qSUP.open();
    qCAST.open();
    qCoffrets.open();
    qLSC.open();
}

QVariant TFicheSupportLogic::idSupport() const
{
    // The key is read only from an open dataset with a current row; otherwise the result is a null
    // QVariant, which callers test or convert to 0.
    return qSUP.isOpen() && qSUP.currentRow() >= 0 ? qSUP.key() : QVariant();
}

QString TFicheSupportLogic::caption() const
{
    return QStringLiteral("Support ") + (qSUP.currentRow() >= 0 ? qSUP.value(QStringLiteral("nom")).toString() : QString());
}

bool TFicheSupportLogic::isBoxSet() const
{
    return qSUP.currentRow() >= 0 && qSUP.value(QStringLiteral("iscoffret")).toBool();
}

bool TFicheSupportLogic::tabsEnabled() const
{
    return qSUP.state() != EditableDataset::State::Insert;
}

bool TFicheSupportLogic::castingActionsEnabled() const
{
    // A null id converts to 0, so one comparison covers both no row and no key yet: id 42 gives
    // true, null gives false.
    return idSupport().toLongLong() > 0;
}

void TFicheSupportLogic::tabChanging(int newTabIndex)
{
    // The first two tabs fall to the default branch because the constructor has already opened
    // their data.
    switch (newTabIndex) {
    case tsTitres:
        qTitresSupports.open();
        // Titles are read again at each entry to the tab, since the contract count in each row
        // comes from titrecontrat, which can change without any edit made here.
        qTitresSupports.refresh();
        break;
    case tsCodes:
        qCodes.open();
        break;
    case tsVentes:
        qVentes.open();
        break;
    case tsCoffretsLies:
        qCoffretsLies.open();
        break;
    default:
        break;
    }
}

void TFicheSupportLogic::refreshIfOpen(EditableDataset &d)
{
    if (d.isOpen())
        d.refresh();
}

// --- saving -------------------------------------------------------------------------------------------

QList<EditableDataset *> TFicheSupportLogic::saveOrder()
{
    // The release comes first because the rows of the other datasets refer to it by idsupport.
    // Discarding on close walks the same list.
    return {&qSUP, &qCAST, &qTitresSupports, &qLSC, &qCodes};
}

void TFicheSupportLogic::afterReleaseRead()
{
    refreshIfOpen(qCAST);
    refreshIfOpen(qLSC);
    refreshIfOpen(qCodes);
}

// Suppose the code goes from 111 to 222: SaveUPC is 111 and the field 222 when the callback runs,
// so ReplaceRecordCode receives both. If the post throws, the lines after it are skipped and
// SaveUPC stays 111, ready for another try.
void TFicheSupportLogic::postSUP()
{
    // The release and its UPC code are written together.
    qSUP.post([this](EditableDataset &ds, bool) {
        ReplaceRecordCode(m_conn, kIdSupport, ds.key(), QStringLiteral("UPC"), SaveUPC,
                          ds.value(QStringLiteral("codeean")).toString());
    });
    // The code just written becomes the old code for the next save; without this line, a second
    // save could pass a code that has already been replaced.
    SaveUPC = qSUP.value(QStringLiteral("codeean")).toString();
    afterReleaseRead();
}

void TFicheSupportLogic::postAll()
{
    // No transaction spans this loop. An exception from one post ends it: datasets posted earlier
    // stay written, and later ones are not reached.
    for (EditableDataset *d : saveOrder()) {
        if (!d->hasPendingChanges())
            continue;
        // The release needs its own path, as a plain post would leave its UPC code untouched.
        if (d == &qSUP)
            postSUP();
        else
            d->post();
    }
}

bool TFicheSupportLogic::Save()
{
    // Failures become a message and false here, whereas the close question calls postAll directly
    // and lets the exception reach its caller.
    try {
        postAll();
    } catch (const std::exception &e) {
        ui::ShowError(tarsel::errorText(e));
        return false;
    }
    return true;
}

void TFicheSupportLogic::CancelAll()
{
    qSUP.cancel();
    qCAST.cancel();
}

// The three functions capture this object and look at the datasets when they are called, not when
// the list is built. The returned list must therefore not outlive the object.
QList<dataset::CloseQuestion> TFicheSupportLogic::closeQuestions()
{
    dataset::CloseQuestion q;
    q.question = QStringLiteral("Enregistrer les modifications ?");
    q.tab = tsGeneralites;
    q.pending = [this] {
        return qSUP.hasPendingChanges() || qCAST.hasPendingChanges() || qTitresSupports.hasPendingChanges() ||
               qLSC.hasPendingChanges();
    };
    q.post = [this] { postAll(); };
    q.discard = [this] {
        for (EditableDataset *d : saveOrder())
            d->cancel();
    };
    return {q};
}

bool TFicheSupportLogic::closeQuery(const dataset::CloseAnswerSource &answer)
{
    return recordlogic::closeQuery(closeQuestions(), answer);
}

// --- castings -----------------------------------------------------------------------------------------

void TFicheSupportLogic::attachContract()
{
    if (castingActionsEnabled())
        qCAST.insert();
}

bool TFicheSupportLogic::detachCasting()
{
    // Without a focused row there is nothing to delete, so the user is not asked.
    if (!qCAST.isOpen() || qCAST.currentRow() < 0)
        return false;
    if (ui::MessageDlg(QStringLiteral("Voulez-vous détacher ce support du contrat ?"), ui::MsgType::Warning,
                       ui::mbYesNo) != ui::mrYes)
        return false;
    qCAST.deleteCurrent();
    return true;
}

void TFicheSupportLogic::recalcCastings()
{
    if (!castingActionsEnabled())
        return;
    // RecalculCastings is given only the connection and cannot see edits still held in qCAST, so
    // these are written first. If that post throws, nothing is recomputed.
    if (qCAST.hasPendingChanges())
        qCAST.post();
    RecalculCastings(m_conn);
    qCAST.refresh();
}

bool TFicheSupportLogic::acceptsContracts(const grid::GridDrop &drop)
{
    return drop.hasColumn(QStringLiteral("idcontrat"));
}

// Dropping contracts 5, 7 and 9 when 7 is already cast shows one message, inserts 5 and 9, and
// returns 2. The count query runs on the same connection as the inserts, so it also sees rows
// added earlier in the same drop.
int TFicheSupportLogic::dropContracts(const grid::GridDrop &drop)
{
    const QVariant id = idSupport();
    if (!castingActionsEnabled() || !acceptsContracts(drop))
        return 0;
    int created = 0;
    {
        pg::PgTransaction tx(m_conn);
        for (qint64 idcontrat : drop.keys(QStringLiteral("idcontrat"))) {
            const auto p = pg::PgParams().set(kIdSupport, id).set(QStringLiteral("idcontrat"), idcontrat);
            if (m_conn
                    .selectValue(QStringLiteral("SELECT count(*) FROM castings WHERE idcontrat = :idcontrat "
                                                "AND idsupport = :idsupport"),
                                 p)
                    .toInt() > 0) {
                ui::ShowError(QStringLiteral("Le contrat est déjà présent sur ce support."));
                continue;
            }
            m_conn.exec(QStringLiteral("INSERT INTO castings (idcontrat, idsupport) VALUES (:idcontrat, :idsupport)"), p);
            ++created;
        }
        tx.commit();
    }
    // The rows were inserted by SQL, so the dataset learns of them only by reading again; with
    // nothing created, that read is spared.
    if (created > 0)
        qCAST.refresh();
    return created;
}

// --- titles -------------------------------------------------------------------------------------------

bool TFicheSupportLogic::acceptsTitles(const grid::GridDrop &drop)
{
    return drop.hasColumn(QStringLiteral("idtitre"));
}

int TFicheSupportLogic::dropTitles(const grid::GridDrop &drop)
{
    const QVariant id = idSupport();
    if (id.isNull() || !acceptsTitles(drop))
        return 0;
    int created = 0;
    {
        pg::PgTransaction tx(m_conn);
        for (qint64 idtitre : drop.keys(QStringLiteral("idtitre"))) {
            const auto p = pg::PgParams().set(kIdSupport, id).set(QStringLiteral("idtitre"), idtitre);
            if (m_conn
                    .selectValue(QStringLiteral("SELECT count(*) FROM titresupport WHERE idtitre = :idtitre "
                                                "AND idsupport = :idsupport"),
                                 p)
                    .toInt() > 0) {
                // The drop is only required to carry idtitre, so the name for the message is
                // looked up.
                const QString nom = m_conn
                                        .selectValue(QStringLiteral("SELECT nom FROM titres WHERE idtitre = :idtitre"),
                                                     pg::PgParams().set(QStringLiteral("idtitre"), idtitre))
                                        .toString();
                ui::ShowError(QStringLiteral("Le titre ") + nom + QStringLiteral(" est déjà présent sur ce support."));
                continue;
            }
            m_conn.exec(QStringLiteral("INSERT INTO titresupport (idsupport, idtitre) VALUES (:idsupport, :idtitre)"), p);
            ++created;
        }
        // Recomputing before the commit lets it count the new links within the same transaction.
        // If every title was skipped, no link has changed and it is not run.
        if (created > 0)
            RecalculCastings(m_conn);
        tx.commit();
    }
    if (created > 0) {
        // Titles may be dropped before the titles tab has opened its dataset, hence the test for
        // open.
        refreshIfOpen(qCAST);
        refreshIfOpen(qTitresSupports);
    }
    return created;
}

void TFicheSupportLogic::unlinkTitles(const QList<qint64> &idtitresupport)
{
    if (idtitresupport.isEmpty())
        return;
    // Pending title edits are given up first, because their rows may be among those about to be
    // deleted.
    qTitresSupports.cancel();
    QVariantList ids;
    for (qint64 k : idtitresupport)
        ids << k;
    {
        pg::PgTransaction tx(m_conn);
        // The idsupport condition limits the deletion to this release: a link id belonging to
        // another release matches nothing.
        m_conn.exec(QStringLiteral(
                        "DELETE FROM titresupport WHERE idsupport = :idsupport AND idtitresupport = ANY(:ids::int[])"),
                    pg::PgParams().set(kIdSupport, idSupport()).set(QStringLiteral("ids"), ids));
        RecalculCastings(m_conn);
        tx.commit();
    }
    refreshIfOpen(qTitresSupports);
    refreshIfOpen(qCAST);
}

// --- box-set content ----------------------------------------------------------------------------------

QString TFicheSupportLogic::boxSetDragMessage(const grid::GridDrop &drop) const
{
    // The box-set test comes first, so its message wins when both conditions fail. An empty string
    // means the drop is accepted, and dropBoxSetContent relies on that.
    if (!isBoxSet())
        return resstr::FicheSupport::Err_MustTickBoxSet;
    if (!drop.hasColumn(kIdSupport))
        return QStringLiteral("Vous devez faire glisser un support ici");
    return QString();
}

// Dropping releases 3, 3 and 8 when 8 is already inside leaves 3 and 8 after DISTINCT, then 3
// alone after NOT EXISTS. RETURNING gives one row per insert, so the result is 1. Duplicates are
// passed over without a message, unlike contracts and titles.
int TFicheSupportLogic::dropBoxSetContent(const grid::GridDrop &drop)
{
    if (!boxSetDragMessage(drop).isEmpty() || idSupport().isNull())
        return 0;
    QVariantList ids;
    for (qint64 k : drop.keys(kIdSupport))
        ids << k;
    if (ids.isEmpty())
        return 0;
    // One statement; a release already in the box set (or dropped twice) is added once.
    const pg::PgResult r = m_conn.exec(
        QStringLiteral("INSERT INTO coffrets (idcoffret, idsupport) SELECT :idcoffret, k "
                       "FROM (SELECT DISTINCT unnest(:ids::int[]) AS k) AS dropped WHERE NOT EXISTS "
                       "(SELECT 1 FROM coffrets c WHERE c.idcoffret = :idcoffret AND c.idsupport = dropped.k) "
                       "RETURNING idcoffretserial"),
        pg::PgParams().set(QStringLiteral("idcoffret"), idSupport()).set(QStringLiteral("ids"), ids));
    qCoffrets.refresh();
    return r.rowCount();
}
