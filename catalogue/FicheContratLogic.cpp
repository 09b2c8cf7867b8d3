/*
 * Keeps one contract and the rows that hang on it in a set of editable datasets, and turns the
 * window's actions into posts, SQL statements and refreshes. The constructor ties the detail
 * datasets to qContrats and opens what the first tab shows; tabChanging opens the rest when its
 * tab is chosen. Save and the close questions walk the datasets in the same order, contract first,
 * with their own posts for the contract and the title links. Drops and bulk actions write straight
 * to the database, so they refresh the datasets concerned afterwards. IsCreation runs from an
 * insert to the first successful post and decides whether a default tier is written.
 */
#include "catalogue/FicheContratLogic.h"

#include "foundation/Codes.h"
#include "foundation/ResourceStrings.h"
#include "platform/messages/Messages.h"

namespace {

using dataset::DatasetDef;
using dataset::EditableDataset;

// Shown by dropChannels when channels fall on the contract they already belong to and Ctrl is not
// held.
const QString kCtrlForChannels = QStringLiteral(
    "Vous devez appuyer sur Ctrl avant de relacher le bouton de la souris pour dupliquer des canaux de vente ainsi");

// Describes a detail table of the contract. The filter column is idcontrat in each case, because
// the constructor makes qContrats the master of these datasets. Columns that the select joins or
// computes go into readOnly, since the table itself has no such columns to write.
DatasetDef detailDef(const QString &table, const QString &key, const QString &select = QString(),
                     const QStringList &readOnly = {}, const QStringList &orderBy = {})
{
    DatasetDef d;
    d.table = table;
    d.key = key;
    d.select = select;
    d.readOnly = readOnly;
    d.filterColumn = QStringLiteral("idcontrat");
    // The key is the fallback order: provisions passes no order and sorts by idprov, while paliers
    // passes notdefault and idpalier and keeps both.
    d.orderBy = orderBy.isEmpty() ? QStringList{key} : orderBy;
    return d;
}

// The contract is filtered on its own key, so the dataset holds the one contract whose id the
// constructor sets, or no row for -1.
DatasetDef contratsDef()
{
    DatasetDef d;
    d.table = QStringLiteral("contrats");
    d.key = QStringLiteral("idcontrat");
    d.filterColumn = QStringLiteral("idcontrat");
    d.insertDefaults = {{QStringLiteral("isactive"), true},
                        {QStringLiteral("baseredevance"), 100},
                        {QStringLiteral("tauxcotisationsdrmfr"), 0},
                        {QStringLiteral("tauxcotisationsdrmetr"), 0},
                        {QStringLiteral("nbmoisreintegrationreserves"), 6},
                        {QStringLiteral("equivstream"), 0}};
    return d;
}

// The select adds notdefault because PostgreSQL sorts false before true: the default tier gives
// false and comes first. The column exists in the query alone, hence its place in the read-only
// list.
DatasetDef paliersDef()
{
    // The default tier first, then by key.
    DatasetDef d =
        detailDef(QStringLiteral("paliers"), QStringLiteral("idpalier"),
                  QStringLiteral("SELECT p.*, NOT p.isdefault AS notdefault FROM paliers p"),
                  {QStringLiteral("notdefault")}, {QStringLiteral("notdefault"), QStringLiteral("idpalier")});
    // A tier inserted through the dataset starts as a non-default one; the default tier is written
    // by postContrat.
    d.insertDefaults = {{QStringLiteral("isdefault"), false}};
    return d;
}

DatasetDef canauxDef()
{
    DatasetDef d = detailDef(QStringLiteral("canauxvente"), QStringLiteral("idcanalvente"), QString(), {},
                             {QStringLiteral("idpays"), QStringLiteral("idcanalvente")});
    d.insertDefaults = {{QStringLiteral("beneficierpaliers"), true}, {QStringLiteral("franchirpaliers"), true},
                        {QStringLiteral("gerersupports"), true},     {QStringLiteral("gerertitres"), true},
                        {QStringLiteral("gererstream"), true},       {QStringLiteral("signedesquantites"), 0},
                        {QStringLiteral("baseredevance"), 100}};
    return d;
}

// Names are given without the colon: the pair named idcontrat fills :idcontrat in the statement.
pg::PgParams params(std::initializer_list<std::pair<QString, QVariant>> values)
{
    pg::PgParams p;
    for (const auto &v : values)
        p.set(v.first, v.second);
    return p;
}

// Runs the links of a drop; once they are made, also when a row fails half-way (the links already
// made stay), finish() shows them.
template <class Loop, class Finish> int runDrop(Loop loop, Finish finish)
{
    // The loop gets the counter by reference, so the count survives an exception. If the third of
    // five rows fails, created is 2, finish() still runs and the error then goes on to the caller.
    int created = 0;
    try {
        loop(created);
    } catch (...) {
        if (created > 0)
            finish();
        // Rethrows the row's own error once the links made so far are shown; the caller gets the
        // exception and no count.
        throw;
    }
    if (created > 0)
        finish();
    return created;
}

} // namespace

// An index outside the listed tabs gives a null string.
QString TFicheContratLogic::tabCaption(int tab)
{
    switch (tab) {
    case lgGeneralites:
        return QStringLiteral("Généralités");
    case lgCanauxDeVente:
        return QStringLiteral("Canaux de vente");
    case lgNotes:
        return QStringLiteral("Compléments/Notes");
    case lgCampagnesPub:
        return QStringLiteral("Campagnes pub.");
    case lgEquivalences:
        return QStringLiteral("Equivalences");
    case lgProvisions:
        return QStringLiteral("Provisions");
    case lgSupports:
        return QStringLiteral("Supports");
    case lgTitres:
        return QStringLiteral("Titres");
    }
    return QString();
}

// Building the datasets and lookups here only sets their definitions and SQL; the opening is done
// in the body and in tabChanging.
TFicheContratLogic::TFicheContratLogic(pg::PgConnection &connection, int idContrat, QObject *parent)
    : QObject(parent), qContrats(connection, contratsDef()),
      qLienContratBenef(connection, detailDef(QStringLiteral("liencontratbenef"), QStringLiteral("idliencontratbenef"),
                                              QStringLiteral("SELECT idliencontratbenef, idbeneficiaire, proratan, "
                                                             "proratad, idcontrat FROM liencontratbenef"))),
      qPaliers(connection, paliersDef()), fCAN(connection, canauxDef()),
      qLienContratCategorie(connection,
                            detailDef(QStringLiteral("lienscontratscategories"), QStringLiteral("id"),
                                      QStringLiteral("SELECT id, idcontrat, idcategoriesupport, "
                                                     "idtypedistributeur, abattement FROM lienscontratscategories"))),
      fEQ(connection,
          detailDef(QStringLiteral("equivalences"), QStringLiteral("idequivalence"),
                    QStringLiteral("SELECT idequivalence, idcontrat, idtypesupport, coeff FROM equivalences"))),
      qProvisions(connection, detailDef(QStringLiteral("provisions"), QStringLiteral("idprov"),
                                        QStringLiteral("SELECT idprov, idcontrat, datecloture, montant, dateliberation "
                                                       "FROM provisions"))),
      qCast(connection,
            detailDef(QStringLiteral("castings"), QStringLiteral("idcasting"),
                      QStringLiteral("SELECT c.idcasting, c.idcontrat, c.idsupport, c.proratan, c.proratad, "
                                     "s.nbtitres, s.iscompil, (SELECT count(*) FROM titresupport ts "
                                     "WHERE ts.idsupport = c.idsupport) AS nbtitresrattaches "
                                     "FROM castings c LEFT JOIN supports s ON s.idsupport = c.idsupport"),
                      {QStringLiteral("nbtitres"), QStringLiteral("iscompil"), QStringLiteral("nbtitresrattaches")})),
      qTitreContrat(connection,
                    detailDef(QStringLiteral("titrecontrat"), QStringLiteral("idtitrecontrat"),
                              QStringLiteral("SELECT tc.idtitrecontrat, tc.idtitre, tc.idcontrat, tc.ratio, t.version, "
                                             "t.isrc, t.interprete FROM titrecontrat tc "
                                             "LEFT JOIN titres t ON t.idtitre = tc.idtitre"),
                              {QStringLiteral("version"), QStringLiteral("isrc"), QStringLiteral("interprete")})),
      qNaturesContrats(&connection,
                       QStringLiteral("SELECT idnaturecontrat, libelle FROM naturescontrats ORDER BY libelle")),
      qContratsParents(&connection, QStringLiteral("SELECT c.idcontrat, c.numero, a.nom FROM contrats c "
                                                   "LEFT JOIN artists a ON a.idad = c.idad ORDER BY c.numero")),
      qArtists(&connection, QStringLiteral("SELECT idad, nom FROM artists")),
      qBeneficiaires(&connection, QStringLiteral("SELECT b.idbeneficiaire, b.nom, a.nom AS nomad FROM beneficiaires b "
                                                 "LEFT JOIN artists a ON a.idad = b.idad ORDER BY b.nom")),
      qBasePrix(&connection, QStringLiteral("SELECT idbaseprix, libelle FROM baseprix ORDER BY idbaseprix")),
      qPays(&connection,
            QStringLiteral("SELECT idpays, pays FROM ("
                           " SELECT idpays, left(pays, 60)::varchar(60) AS pays FROM pays"
                           " UNION ALL"
                           " SELECT idgroupedepays, left(nom || ' (Groupe)', 60)::varchar(60) FROM groupesdepays"
                           ") AS p ORDER BY upper(pays)")),
      qSup(&connection,
           QStringLiteral("SELECT s.idsupport, s.nom, s.ref, s.iscoffret, coalesce(p.nom, '') AS nomprojet, "
                          "ts.nom AS typesupport, s.interprete FROM supports s "
                          "LEFT JOIN projets p ON p.idprojet = s.idprojet "
                          "LEFT JOIN typessupports ts ON ts.idtypesupport = s.idtypesupport ORDER BY s.nom")),
      qTitres(&connection, QStringLiteral("SELECT idtitre, nom FROM titres ORDER BY nom")), m_conn(connection)
{
    // The master is set before the opens below, so the details are already tied to the contract
    // when they load their rows.
    for (EditableDataset *d :
         {&qLienContratBenef, &qPaliers, &fCAN, &qLienContratCategorie, &fEQ, &qProvisions, &qCast, &qTitreContrat})
        d->setMaster(&qContrats);
    // Connected before the caller can insert a contract, so that no insert is missed. The flag
    // outlasts the Insert state itself, and postContrat clears it once the contract is stored.
    connect(&qContrats, &EditableDataset::stateChanged, this, [this](EditableDataset::State s) {
        if (s == EditableDataset::State::Insert)
            IsCreation = true;
    });
    // The filter value has to be in place before open(), which reads the contract by it.
    qContrats.setFilterValue(idContrat);
    qContrats.open();
    openLookup(qNaturesContrats);
    qLienContratBenef.open();
    openLookup(qBeneficiaires);
    qPaliers.open();
    openLookup(qContratsParents);
    openLookup(qArtists);
}

// Opens a lookup once. Later calls leave it as it is, so coming back to a tab does not run its
// query again, and rows added elsewhere in the meantime do not appear through this call.
void TFicheContratLogic::openLookup(TPgQuery &q)
{
    if (!q.Active())
        q.Open();
}

// Gives a null QVariant while the dataset is closed or has no current row. acceptsDrop relies on
// that null to refuse a drop when there is no contract to link to.
QVariant TFicheContratLogic::idContrat() const
{
    return qContrats.isOpen() && qContrats.currentRow() >= 0 ? qContrats.key() : QVariant();
}

// --- tabs and state -----------------------------------------------------------------------------------

bool TFicheContratLogic::tabsEnabled() const
{
    // During an insert the contract is not stored yet, so detail rows would have no contract to
    // refer to.
    return qContrats.state() != EditableDataset::State::Insert;
}

QString TFicheContratLogic::saveCaption() const
{
    return qContrats.state() == EditableDataset::State::Insert
               ? resstr::GlobalResourceStrings::button_create.text()
               : resstr::GlobalResourceStrings::button_SaveWithoutClosing.text();
}

// Opens the datasets of the tab about to be shown. The allow flag is written only to refuse;
// otherwise it keeps the caller's value.
void TFicheContratLogic::tabChanging(int newTabIndex, bool &allow)
{
    // Index 0 stays reachable during an insert, since that is where the new contract is filled in.
    // The return keeps the datasets of the refused tab closed.
    if (newTabIndex >= 1 && qContrats.state() == EditableDataset::State::Insert) {
        ui::ShowMessage(resstr::FicheContrat::Err_YouMustFirstSaveTheContract);
        allow = false;
        return;
    }
    switch (newTabIndex) {
    case lgCanauxDeVente:
        fCAN.open();
        openLookup(qBasePrix);
        openLookup(qPays);
        break;
    case lgSupports:
        openLookup(qSup);
        qCast.open();
        break;
    case lgEquivalences:
        fEQ.open();
        break;
    case lgTitres:
        openLookup(qTitres);
        qTitreContrat.open();
        break;
    case lgNotes:
        qLienContratCategorie.open();
        break;
    case lgProvisions:
        qProvisions.open();
        break;
    default:
        break; // "Généralités" and "Campagnes pub." show what is open already
    }
}

// --- saving -------------------------------------------------------------------------------------------

QList<EditableDataset *> TFicheContratLogic::saveOrder()
{
    // The contract leads because the other rows carry its idcontrat: a new contract must be stored
    // before they can refer to it. Save and CancelAll both use this list, and closeQuestions
    // follows the same order.
    return {&qContrats,         &fCAN,    &qCast, &fEQ, &qTitreContrat, &qLienContratCategorie, &qProvisions,
            &qLienContratBenef, &qPaliers};
}

void TFicheContratLogic::postContrat()
{
    // A contract never exists without its default tier: both are written in one transaction.
    qContrats.post([this](EditableDataset &ds, bool inserted) {
        // Both conditions must hold, so posting a change to an existing contract adds no tier. The
        // key is read from the dataset inside the callback, when the new row already has its
        // number.
        if (inserted && IsCreation)
            m_conn.exec(
                QStringLiteral("INSERT INTO paliers (idcontrat, isdefault, name) VALUES (:idcontrat, true, 'Default')"),
                params({{QStringLiteral("idcontrat"), ds.key()}}));
    });
    // The default tier was written by SQL and not through qPaliers, so the dataset has to be read
    // again to show it. If the post throws, these lines are not reached and IsCreation stays set
    // for the next attempt.
    if (IsCreation) {
        qPaliers.refresh();
        IsCreation = false;
    }
}

void TFicheContratLogic::postTitreContrat()
{
    // A changed ratio or title changes the computed castings: they are recomputed with the link.
    pg::PgTransaction tx(m_conn);
    // The link must be posted before the recomputation, which works from what the database holds.
    // If the recomputation throws, commit() is not reached and the link is not committed without
    // its castings.
    qTitreContrat.post();
    RecalculCastings(m_conn);
    tx.commit();
    // The recomputation changes castings behind the dataset's back. When qCast is still closed
    // there is nothing to refresh; it reads the new rows on opening.
    if (qCast.isOpen())
        qCast.refresh();
}

// Posts the datasets one after the other, and stops at the first error with an error box and
// false. Datasets posted before it are not undone here: if the contract and the channels went
// through and the castings fail, the first two stay posted and the later ones keep their pending
// changes.
bool TFicheContratLogic::Save()
{
    try {
        for (EditableDataset *d : saveOrder()) {
            if (!d->hasPendingChanges())
                continue;
            // These two need more than a plain post: the contract brings its default tier, the
            // title links bring the recomputed castings. Calling post() on them directly would
            // leave that out.
            if (d == &qContrats)
                postContrat();
            else if (d == &qTitreContrat)
                postTitreContrat();
            else
                d->post();
        }
    } catch (const std::exception &e) {
        ui::ShowError(tarsel::errorText(e));
        return false;
    }
    return true;
}

void TFicheContratLogic::CancelAll()
{
    for (EditableDataset *d : saveOrder())
        d->cancel();
}

// Builds one question per dataset, each with the tab its rows are shown on. Beneficiaries and
// tiers come last and point to the first tab, which they share with the contract.
QList<dataset::CloseQuestion> TFicheContratLogic::closeQuestions()
{
    using dataset::CloseQuestion;
    QList<CloseQuestion> qs;
    CloseQuestion c = CloseQuestion::forDataset(
        qContrats, resstr::FicheContrat::Ask_SaveChangesToThisContract, lgGeneralites);
    // Replaces the plain post, so that a new contract saved by answering the close question gets
    // its default tier just as it does through Save.
    c.post = [this] { postContrat(); };
    qs << c;
    qs << CloseQuestion::forDataset(
        fCAN, resstr::FicheContrat::Ask_SaveChangesToSalesChannels,
        lgCanauxDeVente);
    qs << CloseQuestion::forDataset(
        qCast, resstr::FicheContrat::Ask_SaveChangesToCastings,
        lgSupports);
    qs << CloseQuestion::forDataset(
        fEQ, resstr::FicheContrat::Ask_SaveChangesToEquivalences, lgEquivalences);
    CloseQuestion t = CloseQuestion::forDataset(
        qTitreContrat, resstr::FicheContrat::Ask_SaveChangesToTitles, lgTitres);
    // For the same reason as the contract above: title links saved on closing must also recompute
    // the castings.
    t.post = [this] { postTitreContrat(); };
    qs << t;
    qs << CloseQuestion::forDataset(
        qLienContratCategorie, resstr::FicheContrat::Ask_SaveChangesToComplements,
        lgNotes);
    qs << CloseQuestion::forDataset(
        qProvisions, resstr::FicheContrat::Ask_SaveChangesToProvisions,
        lgProvisions);
    qs << CloseQuestion::forDataset(
        qLienContratBenef, QStringLiteral("Voulez-vous enregistrer ce lien contrat/bénéficiaire ?"), lgGeneralites);
    qs << CloseQuestion::forDataset(qPaliers, QStringLiteral("Voulez-vous enregistrer ces paliers ?"), lgGeneralites);
    return qs;
}

// An error while posting an answer ends in the error box and false, the same result as a refusal
// to close.
bool TFicheContratLogic::closeQuery(const dataset::CloseAnswerSource &answer)
{
    try {
        return dataset::askCloseQuestions(closeQuestions(), answer).close;
    } catch (const std::exception &e) {
        ui::ShowError(tarsel::errorText(e));
        return false;
    }
}

// --- drops --------------------------------------------------------------------------------------------

namespace {
// Key columns that make a drop usable here. The one found decides which links drop() makes.
const QStringList kDropKeys = {QStringLiteral("idsupport"), QStringLiteral("idbeneficiaire"),
                               QStringLiteral("idcanalvente"), QStringLiteral("idtitre")};
}

bool TFicheContratLogic::acceptsDrop(const grid::GridDrop &drop) const
{
    // A contract still being inserted cannot receive links, as they are written straight to the
    // database with its id.
    return qContrats.state() != EditableDataset::State::Insert && !idContrat().isNull() &&
           !drop.firstColumn(kDropKeys).isEmpty();
}

// Returns the number of links made, 0 when the drop is refused. The Ctrl state matters for
// channels alone.
int TFicheContratLogic::drop(const grid::GridDrop &drop, bool ctrl)
{
    if (!acceptsDrop(drop))
        return 0;
    const QString kind = drop.firstColumn(kDropKeys);
    if (kind == QLatin1String("idsupport"))
        return dropReleases(drop);
    if (kind == QLatin1String("idbeneficiaire"))
        return dropBeneficiaries(drop);
    if (kind == QLatin1String("idcanalvente"))
        return dropChannels(drop, ctrl);
    // Titles are what remains after the three tests above, so a key added to kDropKeys needs its
    // own branch before this line or it would be handled as a title.
    return dropTitles(drop);
}

int TFicheContratLogic::dropReleases(const grid::GridDrop &drop)
{
    const QVariant id = idContrat();
    return runDrop(
        [&](int &created) {
            for (qint64 idsupport : drop.keys(QStringLiteral("idsupport"))) {
                // Only a manual casting (no title count, as the recomputation counts them) blocks another.
                const int manual =
                    m_conn
                        .selectValue(
                            QStringLiteral("SELECT count(*) FROM castings WHERE idcontrat = :idcontrat "
                                           "AND idsupport = :idsupport AND coalesce(nbtitres, 0) = 0"),
                            params({{QStringLiteral("idcontrat"), id}, {QStringLiteral("idsupport"), idsupport}}))
                        .toInt();
                // Counts per release, so one that is refused does not stop the others: of releases
                // 12, 15 and 18, with a manual casting on 15, two are added and created ends at 2.
                // A casting with a title count does not block, so a manual one can stand beside
                // it.
                if (manual > 0)
                    continue;
                // 100 over 100 is a whole share. The insert names no nbtitres; a null or 0 in that
                // column is what marks a casting as manual in the check above.
                m_conn.exec(QStringLiteral("INSERT INTO castings (idcontrat, idsupport, proratan, proratad) "
                                           "VALUES (:idcontrat, :idsupport, 100, 100)"),
                            params({{QStringLiteral("idcontrat"), id}, {QStringLiteral("idsupport"), idsupport}}));
                ++created;
            }
        },
        [this] {
            if (qCast.isOpen())
                qCast.refresh();
        });
}

int TFicheContratLogic::dropBeneficiaries(const grid::GridDrop &drop)
{
    const QVariant id = idContrat();
    return runDrop(
        [&](int &created) {
            for (qint64 idbeneficiaire : drop.keys(QStringLiteral("idbeneficiaire"))) {
                const auto p =
                    params({{QStringLiteral("idcontrat"), id}, {QStringLiteral("idbeneficiaire"), idbeneficiaire}});
                // Checked inside the loop, after the earlier inserts, so a beneficiary that
                // appears twice in one drop is linked once.
                if (m_conn
                        .selectValue(
                            QStringLiteral("SELECT count(*) FROM liencontratbenef WHERE idcontrat = :idcontrat "
                                           "AND idbeneficiaire = :idbeneficiaire"),
                            p)
                        .toInt() > 0)
                    continue;
                // The share is not set here; equalShares can fill it in for all beneficiaries of
                // the contract. The refresh that follows needs no isOpen() test because the
                // constructor opens this dataset.
                m_conn.exec(QStringLiteral("INSERT INTO liencontratbenef (idcontrat, idbeneficiaire) VALUES "
                                           "(:idcontrat, :idbeneficiaire)"),
                            p);
                ++created;
            }
        },
        [this] { qLienContratBenef.refresh(); });
}

int TFicheContratLogic::dropChannels(const grid::GridDrop &drop, bool ctrl)
{
    const QVariant id = idContrat();
    const int c = drop.columnIndex(QStringLiteral("idcontrat"));
    // The source contract is read from the first dragged row and taken for the whole drop. Without
    // an idcontrat column, or without rows, it is null and the drop counts as coming from
    // elsewhere.
    const QVariant source = c >= 0 && !drop.rows.isEmpty() ? drop.rows.first().value(c) : QVariant();
    const bool sameContract = !source.isNull() && source.toLongLong() == id.toLongLong();
    // Dropping channels of contract 7 back on contract 7 would duplicate them, which a slip of the
    // mouse could do, so it takes Ctrl. Channels of contract 9 are copied to 7 without it.
    if (sameContract && !ctrl) {
        ui::ShowMessage(kCtrlForChannels);
        return 0;
    }
    return runDrop(
        [&](int &created) {
            for (qint64 idcanalvente : drop.keys(QStringLiteral("idcanalvente"))) {
                // The copy gets no tier, even within the same contract; duplicateChannel is the
                // way that keeps it. Nothing is checked for duplicates here, so dropping a channel
                // twice makes two copies.
                copyChannel(idcanalvente, id, false);
                ++created;
            }
        },
        [this] {
            if (fCAN.isOpen())
                fCAN.refresh();
        });
}

int TFicheContratLogic::dropTitles(const grid::GridDrop &drop)
{
    const QVariant id = idContrat();
    return runDrop(
        [&](int &created) {
            for (const grid::GridDropItem &item : drop.items(QStringLiteral("idtitre"))) {
                const auto p = params({{QStringLiteral("idcontrat"), id}, {QStringLiteral("idtitre"), item.key}});
                if (m_conn
                        .selectValue(QStringLiteral("SELECT count(*) FROM titrecontrat WHERE idcontrat = :idcontrat "
                                                    "AND idtitre = :idtitre"),
                                     p)
                        .toInt() > 0) {
                    const QString name =
                        m_conn
                            .selectValue(QStringLiteral("SELECT nom FROM titres WHERE idtitre = :idtitre"),
                                         params({{QStringLiteral("idtitre"), item.key}}))
                            .toString();
                    // A title already linked is named in an error box and skipped; the remaining
                    // titles are still processed, and it does not count in the result.
                    ui::ShowError(resstr::FicheContrat::Err_TitleIsAlreadyLinkedToThisContract.format(name));
                    continue;
                }
                // A source without ratio, or a ratio of 0, leaves the ratio unset.
                const QVariant ratio = item.ratio.isValid() && !item.ratio.isNull() && item.ratio.toDouble() != 0
                                           ? item.ratio
                                           : QVariant();
                // A ratio of 50 is stored as 50, while 0 or a missing one is stored as NULL. The
                // NULL matters because fillEmptyRatios later looks for exactly that and turns it
                // into 100.
                m_conn.exec(
                    QStringLiteral(
                        "INSERT INTO titrecontrat (idcontrat, idtitre, ratio) VALUES (:idcontrat, :idtitre, :ratio)"),
                    params({{QStringLiteral("idcontrat"), id},
                            {QStringLiteral("idtitre"), item.key},
                            {QStringLiteral("ratio"), ratio.isValid() ? QVariant(ratio.toDouble()) : QVariant()}}));
                ++created;
            }
        },
        [this] {
            // Errors of the recomputation are caught here so that the refreshes below still show
            // the new links. It also matters when runDrop calls this after a failed row: an
            // exception leaving this block would take the place of the row's own error.
            try {
                RecalculCastings(m_conn);
            } catch (const std::exception &e) {
                ui::ShowMessage(tarsel::errorText(e)); // the links stay
            }
            if (qTitreContrat.isOpen())
                qTitreContrat.refresh();
            if (qCast.isOpen())
                qCast.refresh();
        });
}

// --- links --------------------------------------------------------------------------------------------

void TFicheContratLogic::equalShares()
{
    // Pending links are posted first, so that the count in the UPDATE includes them and the
    // refresh does not meet unsaved edits.
    if (qLienContratBenef.hasPendingChanges())
        qLienContratBenef.post();
    // Each link becomes 1 over the number of links of the contract: with three beneficiaries, each
    // gets proratan 1 and proratad 3. Shares entered by hand are overwritten.
    m_conn.exec(
        QStringLiteral("UPDATE liencontratbenef SET proratan = 1, proratad = (SELECT count(*) FROM liencontratbenef "
                       "WHERE idcontrat = :idcontrat) WHERE idcontrat = :idcontrat"),
        params({{QStringLiteral("idcontrat"), idContrat()}}));
    qLienContratBenef.refresh();
}

// Opens no transaction and refreshes nothing: fillEmptyRatios and deleteTitleLinks wrap it in
// theirs and refresh afterwards. The recomputation is given just the connection, not this
// contract's id.
void TFicheContratLogic::recalculCastings()
{
    RecalculCastings(m_conn);
}

void TFicheContratLogic::fillEmptyRatios()
{
    // Edits in progress are stored first, so a ratio just typed counts as filled and is not
    // replaced by 100.
    if (qTitreContrat.hasPendingChanges())
        postTitreContrat();
    {
        // The ratios and the castings computed from them are committed together; an error in the
        // recomputation keeps the 100s from being committed. The refreshes wait until after the
        // commit.
        pg::PgTransaction tx(m_conn);
        m_conn.exec(
            QStringLiteral("UPDATE titrecontrat SET ratio = 100 WHERE idcontrat = :idcontrat AND ratio IS NULL"),
            params({{QStringLiteral("idcontrat"), idContrat()}}));
        recalculCastings();
        tx.commit();
    }
    qTitreContrat.refresh();
    if (qCast.isOpen())
        qCast.refresh();
}

void TFicheContratLogic::deleteTitleLinks(const QList<qint64> &idtitrecontrat)
{
    if (idtitrecontrat.isEmpty())
        return;
    // Pending edits are given up, not posted, and this covers edits to links that are not in the
    // list as well.
    if (qTitreContrat.hasPendingChanges())
        qTitreContrat.cancel();
    QVariantList ids;
    for (qint64 k : idtitrecontrat)
        ids << k;
    {
        pg::PgTransaction tx(m_conn);
        // The idcontrat condition restricts the deletion to this contract, whatever ids the list
        // holds. The array parameter removes all the links in one statement, so the castings are
        // recomputed once.
        m_conn.exec(QStringLiteral(
                        "DELETE FROM titrecontrat WHERE idcontrat = :idcontrat AND idtitrecontrat = ANY(:ids::int[])"),
                    params({{QStringLiteral("idcontrat"), idContrat()}, {QStringLiteral("ids"), ids}}));
        recalculCastings();
        tx.commit();
    }
    qTitreContrat.refresh();
    if (qCast.isOpen())
        qCast.refresh();
}

// --- channels and tiers -------------------------------------------------------------------------------

void TFicheContratLogic::copyChannel(qint64 idcanalvente, const QVariant &idcontrat, bool keepTier)
{
    // Copies the stored row inside the database. The hstore operator #= replaces only the named
    // fields of the record, so the other columns are carried over without being listed, including
    // columns added to the table later. The key comes from the table's own sequence. PostgreSQL's
    // hstore extension must be installed.
    QString sql = QStringLiteral(
        "INSERT INTO canauxvente SELECT (subalias).* FROM ("
        "   SELECT t #= hstore('idcanalvente', nextval(pg_get_serial_sequence('canauxvente','idcanalvente'))::TEXT)");
    pg::PgParams p;
    p.set(QStringLiteral("idcanalvente"), idcanalvente);
    // For another contract the tier is cleared, because tiers belong to one contract; a NULL
    // idpalier means the default tier, as in deleteTier. Channel 40 of contract 9 copied to
    // contract 7 gets a new key, idcontrat 7 and no tier. With keepTier both columns stay as they
    // are and the idcontrat argument is not used.
    if (!keepTier) {
        sql += QStringLiteral("            #= hstore('idcontrat', :newidcontrat :: TEXT)"
                              "            #= hstore('idpalier', NULL::TEXT)");
        p.set(QStringLiteral("newidcontrat"), idcontrat);
    }
    sql += QStringLiteral("   AS subalias   FROM canauxvente t   WHERE idcanalvente = :idcanalvente ) sub ");
    m_conn.exec(sql, p);
}

void TFicheContratLogic::duplicateChannel()
{
    if (!fCAN.isOpen() || fCAN.currentRow() < 0)
        return;
    // The copy is made from the row in the database, so edits still pending would be absent from
    // it without this post.
    if (fCAN.hasPendingChanges())
        fCAN.post();
    // The null contract is never read, since keepTier is true: the copy stays in the same contract
    // and on the same tier.
    copyChannel(fCAN.key().toLongLong(), QVariant(), true);
    fCAN.refresh();
}

// Returns true only after a deletion; no current channel and a declined question both give false.
bool TFicheContratLogic::deleteChannel()
{
    if (!fCAN.isOpen() || fCAN.currentRow() < 0)
        return false;
    if (ui::MessageDlg(resstr::FicheContrat::Ask_DeleteThisChannel, ui::MsgType::Warning, ui::mbYesNo) != ui::mrYes)
        return false;
    fCAN.deleteCurrent();
    return true;
}

bool TFicheContratLogic::deleteTier()
{
    if (!qPaliers.isOpen() || qPaliers.currentRow() < 0)
        return false;
    // A tier still being inserted is not in the database, so cancelling is enough: no question, no
    // channels to move.
    if (qPaliers.state() == EditableDataset::State::Insert) {
        qPaliers.cancel();
        return true;
    }
    if (qPaliers.value(QStringLiteral("isdefault")).toBool())
        return false; // the contract's default tier stays, silently
    const QVariant idpalier = qPaliers.key();
    // Finds the channels on this tier so that the question can name them. A channel without a
    // label is shown by its number: an empty libelle on channel 42 gives "#42".
    const pg::PgResult named =
        m_conn.exec(QStringLiteral("SELECT idcanalvente, coalesce(nullif(libelle, ''), '#' || idcanalvente) AS nom "
                                   "FROM canauxvente WHERE idpalier = :idpalier ORDER BY idcanalvente"),
                    params({{QStringLiteral("idpalier"), idpalier}}));
    // The question is asked when channels are affected; a tier that no channel uses is deleted
    // without asking.
    if (named.rowCount() > 0) {
        QStringList names;
        for (int i = 0; i < named.rowCount(); ++i)
            names << named.value(i, 1).toString();
        const QString q = QStringLiteral("Ce palier est utilisé par les canaux de vente : %1.\n"
                                         "Ces canaux passeront sur le palier par défaut. Supprimer ce palier ?")
                              .arg(names.join(QStringLiteral(", ")));
        if (ui::MessageDlg(q, ui::MsgType::Warning, ui::mbYesNo) != ui::mrYes)
            return false;
    }
    // Done after the question, so that answering No leaves the edits to the tier in place.
    if (qPaliers.hasPendingChanges())
        qPaliers.cancel();
    {
        // The channels are released before the tier they refer to is deleted, and both changes are
        // committed together, so a failed deletion does not leave the channels moved to the
        // default tier.
        pg::PgTransaction tx(m_conn);
        m_conn.exec(QStringLiteral("UPDATE canauxvente SET idpalier = NULL WHERE idpalier = :idpalier"),
                    params({{QStringLiteral("idpalier"), idpalier}}));
        qPaliers.deleteCurrent();
        tx.commit();
    }
    // The list was read before the UPDATE and still tells whether channels were moved; only then
    // does the channel grid need reading again.
    if (named.rowCount() > 0 && fCAN.isOpen())
        fCAN.refresh();
    return true;
}

bool TFicheContratLogic::detachCasting()
{
    if (!qCast.isOpen() || qCast.currentRow() < 0)
        return false;
    if (ui::MessageDlg(resstr::FicheContrat::Ask_DetachThisRelease, ui::MsgType::Warning, ui::mbYesNo) != ui::mrYes)
        return false;
    // Deletes the casting, which is the link; the release keeps its row in supports.
    qCast.deleteCurrent();
    return true;
}

// Works like deleteChannel: false without a current row or when the question is declined, true
// once the row is deleted.
bool TFicheContratLogic::deleteEquivalence()
{
    if (!fEQ.isOpen() || fEQ.currentRow() < 0)
        return false;
    if (ui::MessageDlg(resstr::FicheContrat::Ask_DeleteThisEquivalence, ui::MsgType::Warning, ui::mbYesNo) != ui::mrYes)
        return false;
    fEQ.deleteCurrent();
    return true;
}
