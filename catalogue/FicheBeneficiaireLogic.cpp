/*
 * Keeps one beneficiary and the rows that depend on it in step between editable datasets, lookup
 * lists and direct SQL. The constructor ties four detail datasets to qBenef, then opens the
 * beneficiary, its directory links and two lookups; tabChanging() or an action opens the others,
 * so methods test isOpen() where a detail may still be closed. Links made by drops, the main entry
 * and the copies are written by statements outside the datasets, and a re-read follows so that the
 * window shows them. An unwritten beneficiary has no key, which is why writeNewBeneficiary() runs
 * before anything is linked to it.
 */
#include "catalogue/FicheBeneficiaireLogic.h"

#include "catalogue/FicheAnnuaireLogic.h"
#include "catalogue/RecordLogic.h"
#include "catalogue/slh_contrats.h"
#include "platform/messages/Messages.h"

namespace {

using dataset::DatasetDef;
using dataset::EditableDataset;
using grid::LookupList;
using recordlogic::detailDef;

// One spelling serves three uses: key of the beneficiary, link column of the details and name of
// the :idbeneficiaire parameter in the statements below.
const QString kIdBenef = QStringLiteral("idbeneficiaire");

// reload() finds the key and display columns by name, so these statements must keep returning the
// column names given to emptyList() in the constructor.
const QString kArtists = QStringLiteral("SELECT idad, nom, prenom FROM artists ORDER BY nom");
const QString kAnnuaire = QStringLiteral("SELECT idannuaire, fullname FROM public.annuaire ORDER BY fullname");
const QString kContrats = QStringLiteral("SELECT idcontrat, numero, lettrage, isactive FROM contrats ORDER BY numero");
// DISTINCT offers a contract once even when several link rows join it to the beneficiary. An
// equality with NULL matches no row, so an unwritten beneficiary gets an empty list.
const QString kLinkedContrats = QStringLiteral(
    "SELECT DISTINCT c.idcontrat, c.numero FROM contrats c JOIN liencontratbenef l ON l.idcontrat = c.idcontrat "
    "WHERE l.idbeneficiaire = :idbeneficiaire ORDER BY c.numero");

DatasetDef linksDef()
{
    DatasetDef d = detailDef(QStringLiteral("liensbenefsannuaire"), QStringLiteral("idlienbenefannuaire"), kIdBenef);
    d.schema = QStringLiteral("public");
    return d;
}

// The first column becomes the key, so columns must not be empty and its order matters. The list
// has its layout but no rows until reload() fills it.
std::shared_ptr<LookupList> emptyList(const QStringList &columns, const QString &display, const QStringList &shown = {})
{
    auto l = std::make_shared<LookupList>(columns, columns.first(), display);
    if (!shown.isEmpty())
        l->setShownColumns(shown);
    return l;
}

// A drop can create links before the tab that shows them has opened their dataset, hence the two
// cases.
void openOrRefresh(EditableDataset &d)
{
    if (d.isOpen())
        d.refresh();
    else
        d.open();
}

} // namespace

// Members are initialized in the order of their declaration and m_conn is declared last, so the
// initializers use the connection parameter and not m_conn. In the contract links, lettrage and
// isactive come from the joined contrats row and are listed apart for that reason.
TFicheBeneficiaireLogic::TFicheBeneficiaireLogic(pg::PgConnection &connection, int idBeneficiaire, QObject *parent)
    : QObject(parent), qBenef(connection, detailDef(QStringLiteral("beneficiaires"), kIdBenef, kIdBenef)),
      qLiensBenefsAnnuaire(connection, linksDef()),
      qLienContratBenef(connection,
                        detailDef(QStringLiteral("liencontratbenef"), QStringLiteral("idliencontratbenef"), kIdBenef,
                                  QStringLiteral("SELECT l.*, c.lettrage, c.isactive FROM liencontratbenef l "
                                                 "LEFT JOIN contrats c ON c.idcontrat = l.idcontrat"),
                                  {QStringLiteral("lettrage"), QStringLiteral("isactive")})),
      TBenefContrats(connection, detailDef(QStringLiteral("benefcontrats"), QStringLiteral("idsoldebenef"), kIdBenef)),
      qMVTS(connection, detailDef(QStringLiteral("mvtsfin"), QStringLiteral("idmvtfin"), kIdBenef, QString(), {},
                                  {QStringLiteral("idcontrat"), QStringLiteral("dateope"), QStringLiteral("idmvtfin")})),
      qArtists(emptyList({QStringLiteral("idad"), QStringLiteral("nom"), QStringLiteral("prenom")}, QStringLiteral("nom"),
                         {QStringLiteral("nom"), QStringLiteral("prenom")})),
      qluAnnuaire(emptyList({QStringLiteral("idannuaire"), QStringLiteral("fullname")}, QStringLiteral("fullname"))),
      qContrats(emptyList({QStringLiteral("idcontrat"), QStringLiteral("numero"), QStringLiteral("lettrage"),
                           QStringLiteral("isactive")},
                          QStringLiteral("numero"))),
      ql_contrats(emptyList({QStringLiteral("idcontrat"), QStringLiteral("numero")}, QStringLiteral("numero"))),
      m_conn(connection)
{
    for (EditableDataset *d : {&qLiensBenefsAnnuaire, &qLienContratBenef, &TBenefContrats, &qMVTS})
        d->setMaster(&qBenef);
    // The filter is set before open() so that only this beneficiary is read.
    qBenef.setFilterValue(idBeneficiaire);
    qBenef.open();
    reload(*qArtists, kArtists);
    qLiensBenefsAnnuaire.open();
    refreshDirectoryLookup();
}

// Reads the rows into a new list with the key, display and shown columns of the old one, then
// assigns it over the old object. The shared pointers are const and editors hold the same object,
// so replacing the content is what lets them see the new rows.
void TFicheBeneficiaireLogic::reload(LookupList &list, const QString &sql, const pg::PgParams &params)
{
    const pg::PgResult r = m_conn.exec(sql, params);
    auto fresh = LookupList::fromResult(r, list.columns().value(list.keyColumn()), list.columns().value(list.displayColumn()),
                                        list.shownColumns());
    // These two settings are not passed to fromResult(), so the assignment below would lose them
    // if they were not carried over.
    fresh->captions = list.captions;
    fresh->dropDownRows = list.dropDownRows;
    list = *fresh;
}

// A row being inserted counts as having no key yet, so callers test this one null for both cases:
// no row and not yet written.
QVariant TFicheBeneficiaireLogic::idBeneficiaire() const
{
    if (qBenef.currentRow() < 0 || qBenef.state() == EditableDataset::State::Insert)
        return QVariant();
    return qBenef.key();
}

void TFicheBeneficiaireLogic::reopenLinkedContracts()
{
    reload(*ql_contrats, kLinkedContrats, pg::PgParams().set(kIdBenef, idBeneficiaire()));
}

void TFicheBeneficiaireLogic::refreshDirectoryLookup()
{
    reload(*qluAnnuaire, kAnnuaire);
}

void TFicheBeneficiaireLogic::tabChanging(int newTabIndex)
{
    // The first tab needs no case because the constructor has already opened what it uses.
    switch (newTabIndex) {
    case tsMvts:
        qMVTS.open();
        reopenLinkedContracts();
        break;
    case tsContrats:
        // The list of contracts is filled before the links that choose from it are opened.
        reload(*qContrats, kContrats);
        qLienContratBenef.open();
        break;
    case tsSoldes:
        TBenefContrats.open();
        reopenLinkedContracts();
        break;
    default:
        break;
    }
}

void TFicheBeneficiaireLogic::refreshDirectoryLinks()
{
    openOrRefresh(qLiensBenefsAnnuaire);
    refreshDirectoryLookup();
}

// One UPDATE covers all links of the beneficiary, so setting the new main link also clears the
// former one. With links to entries 4, 7 and 9 and the focus on 7, ismain becomes false, true,
// false. COALESCE turns the NULL of a comparison with a missing idannuaire into false.
void TFicheBeneficiaireLogic::setMainEntry()
{
    if (qLiensBenefsAnnuaire.currentRow() < 0 || idBeneficiaire().isNull())
        return;
    // The schema's trigger keeps beneficiaires.idannuaire_main on the main link.
    m_conn.exec(QStringLiteral("UPDATE public.liensbenefsannuaire SET ismain = COALESCE(idannuaire = :idannuaire, false) "
                               "WHERE idbeneficiaire = :idbeneficiaire"),
                pg::PgParams()
                    .set(QStringLiteral("idannuaire"), qLiensBenefsAnnuaire.value(QStringLiteral("idannuaire")))
                    .set(kIdBenef, idBeneficiaire()));
    qLiensBenefsAnnuaire.refresh();
}

// Posts only a row in Insert state; changes pending on an existing beneficiary stay pending. False
// means there is still no key to link to. An exception from post() goes on to the caller.
bool TFicheBeneficiaireLogic::writeNewBeneficiary()
{
    if (qBenef.state() == EditableDataset::State::Insert)
        qBenef.post();
    return !idBeneficiaire().isNull();
}

// The order is fixed by the keys: the beneficiary is written, then the entry, and only then can
// the link name both. The name is tested first so that a refusal writes nothing.
bool TFicheBeneficiaireLogic::createDirectoryEntry(TFicheAnnuaireLogic &entry)
{
    const QVariant nom = qBenef.currentRow() >= 0 ? qBenef.value(QStringLiteral("nom")) : QVariant();
    if (nom.isNull()) {
        ui::ShowMessage(QStringLiteral("Vous devez saisir un nom avant de créer une fiche annuaire"));
        return false;
    }
    if (!writeNewBeneficiary())
        return false;
    entry.qAnnuaire.insert();
    entry.qAnnuaire.setValue(QStringLiteral("fullname"), nom);
    entry.qAnnuaire.post();
    if (!qLiensBenefsAnnuaire.isOpen())
        qLiensBenefsAnnuaire.open();
    qLiensBenefsAnnuaire.insert();
    qLiensBenefsAnnuaire.setValue(QStringLiteral("idannuaire"), entry.qAnnuaire.key());
    qLiensBenefsAnnuaire.post();
    // The new link shows its entry through this lookup, which was read before the entry existed.
    refreshDirectoryLookup();
    return true;
}

bool TFicheBeneficiaireLogic::acceptsDirectoryEntries(const grid::GridDrop &drop)
{
    return drop.hasColumn(QStringLiteral("idannuaire"));
}

bool TFicheBeneficiaireLogic::acceptsContracts(const grid::GridDrop &drop)
{
    return drop.hasColumn(QStringLiteral("idcontrat"));
}

// Handles each key by itself: a linked one is reported and skipped, the others are inserted. For
// keys 5, 8, 8 with 5 already linked, 5 is reported, the first 8 is inserted, the second 8 is then
// found linked and reported, and the result is 1.
int TFicheBeneficiaireLogic::dropLinks(const grid::GridDrop &drop, const LinkKind &kind)
{
    const QList<qint64> keys = drop.hasColumn(kind.key) ? drop.keys(kind.key) : QList<qint64>();
    // The keys are tested first, so a drop that brings none does not write a new beneficiary.
    if (keys.isEmpty() || !writeNewBeneficiary())
        return 0;
    int created = 0;
    for (qint64 key : keys) {
        const pg::PgParams p = pg::PgParams().set(QStringLiteral("key"), key).set(kIdBenef, idBeneficiaire());
        // The table name goes in unquoted because it may carry its schema, as
        // public.liensbenefsannuaire does; quoting it whole would make one identifier of it. Both
        // names come from the LinkKind constants, and the values are bound.
        const bool linked = m_conn
                                .selectValue(QStringLiteral("SELECT EXISTS (SELECT 1 FROM %1 WHERE %2 = :key AND "
                                                            "idbeneficiaire = :idbeneficiaire)")
                                                 .arg(kind.table, m_conn.quoteIdent(kind.key)),
                                             p)
                                .toBool();
        if (linked) {
            const QVariant name = m_conn.selectValue(kind.nameSql, pg::PgParams().set(QStringLiteral("key"), key));
            ui::ShowError(kind.alreadyLinked.arg(name.toString()));
            continue;
        }
        m_conn.exec(QStringLiteral("INSERT INTO %1 (%2, idbeneficiaire) VALUES (:key, :idbeneficiaire)")
                        .arg(kind.table, m_conn.quoteIdent(kind.key)),
                    p);
        ++created;
    }
    // One re-read after the loop covers all the inserts, and none is made when nothing changed.
    if (created > 0)
        (this->*kind.refresh)();
    return created;
}

int TFicheBeneficiaireLogic::dropDirectoryEntries(const grid::GridDrop &drop)
{
    // Built once, on the first call. The %1 of the message receives what nameSql returns for the
    // key.
    static const LinkKind kind{QStringLiteral("idannuaire"), QStringLiteral("public.liensbenefsannuaire"),
                               QStringLiteral("SELECT fullname FROM public.annuaire WHERE idannuaire = :key"),
                               QStringLiteral("La fiche annuaire %1 est déjà liée à ce bénéficiaire."),
                               &TFicheBeneficiaireLogic::refreshDirectoryLinks};
    return dropLinks(drop, kind);
}

int TFicheBeneficiaireLogic::dropContracts(const grid::GridDrop &drop)
{
    static const LinkKind kind{QStringLiteral("idcontrat"), QStringLiteral("liencontratbenef"),
                               QStringLiteral("SELECT numero FROM contrats WHERE idcontrat = :key"),
                               QStringLiteral("Le contrat %1 est déjà lié à ce bénéficiaire."),
                               &TFicheBeneficiaireLogic::refreshContracts};
    return dropLinks(drop, kind);
}

void TFicheBeneficiaireLogic::refreshContracts()
{
    reload(*qContrats, kContrats);
    openOrRefresh(qLienContratBenef);
}

// The copy is made in the database, so both the contracts lookup and the links are read again
// before the new id is returned.
int TFicheBeneficiaireLogic::duplicateContract()
{
    if (!qLienContratBenef.isOpen() || qLienContratBenef.currentRow() < 0)
        return -1;
    const QVariant idcontrat = qLienContratBenef.value(QStringLiteral("idcontrat"));
    if (idcontrat.isNull())
        return -1;
    const int id = CloneContrat(m_conn, idcontrat.toInt());
    refreshContracts();
    return id;
}

// The new row is left in insertion for the user to fill in; Save() posts it.
void TFicheBeneficiaireLogic::addBalance()
{
    if (qBenef.currentRow() < 0)
        return;
    TBenefContrats.open();
    TBenefContrats.insert();
}

bool TFicheBeneficiaireLogic::deleteBalance()
{
    if (!TBenefContrats.isOpen() || TBenefContrats.currentRow() < 0)
        return false;
    if (ui::MessageDlg(QStringLiteral("Supprimer ce solde ?"), ui::MsgType::Warning, ui::mbYesNo) != ui::mrYes)
        return false;
    TBenefContrats.deleteCurrent();
    return true;
}

void TFicheBeneficiaireLogic::addMovement()
{
    if (qBenef.currentRow() < 0)
        return;
    qMVTS.open();
    qMVTS.insert();
}

bool TFicheBeneficiaireLogic::deleteMovement()
{
    if (!qMVTS.isOpen() || qMVTS.currentRow() < 0)
        return false;
    if (ui::MessageDlg(QStringLiteral("Supprimer ce mouvement financier ?"), ui::MsgType::Warning, ui::mbYesNo) != ui::mrYes)
        return false;
    qMVTS.deleteCurrent();
    return true;
}

// The column list leaves out idmvtfin so that the database assigns a new key, which RETURNING
// hands back. If the source row no longer exists, the SELECT yields nothing and the result is a
// null value.
QVariant TFicheBeneficiaireLogic::duplicateMovement()
{
    if (!qMVTS.isOpen() || qMVTS.isEmpty() || qMVTS.currentRow() < 0)
        return QVariant();
    // The copy is made from the stored row: what the user sees is written first.
    if (qMVTS.hasPendingChanges())
        qMVTS.post();
    const pg::PgResult r = m_conn.exec(
        QStringLiteral("INSERT INTO mvtsfin (idbeneficiaire, dateope, dateetat, libelle, montant, tva, isnet, idcontrat) "
                       "SELECT idbeneficiaire, dateope, dateetat, libelle, montant, tva, isnet, idcontrat "
                       "FROM mvtsfin WHERE idmvtfin = :idmvtfin RETURNING idmvtfin"),
        pg::PgParams().set(QStringLiteral("idmvtfin"), qMVTS.key()));
    qMVTS.refresh();
    return r.rowCount() > 0 ? r.value(0, 0) : QVariant();
}

// The beneficiary comes first because the other rows refer to its key. The first exception ends
// the loop: datasets before it have been posted, those after it keep their pending changes.
bool TFicheBeneficiaireLogic::Save()
{
    try {
        for (EditableDataset *d : {&qBenef, &qMVTS, &TBenefContrats, &qLienContratBenef})
            if (d->hasPendingChanges())
                d->post();
    } catch (const std::exception &e) {
        ui::ShowError(tarsel::errorText(e));
        return false;
    }
    return true;
}

void TFicheBeneficiaireLogic::CancelAll()
{
    for (EditableDataset *d : {&qBenef, &qMVTS, &TBenefContrats, &qLienContratBenef})
        if (d->hasPendingChanges())
            d->cancel();
}

// Each question carries the tab on which its dataset is shown.
QList<dataset::CloseQuestion> TFicheBeneficiaireLogic::closeQuestions()
{
    using dataset::CloseQuestion;
    return {CloseQuestion::forDataset(qMVTS, QStringLiteral("Voulez-vous enregistrer ce mouvement financier ?"), tsMvts),
            CloseQuestion::forDataset(TBenefContrats, QStringLiteral("Voulez-vous enregistrer ce solde ?"), tsSoldes),
            CloseQuestion::forDataset(qBenef, QStringLiteral("Voulez-vous enregistrer ce bénéficiaire ?"), tsCoordonnees),
            CloseQuestion::forDataset(qLienContratBenef, QStringLiteral("Voulez-vous enregistrer ce lien contrat/bénéficiaire ?"),
                                      tsContrats)};
}

bool TFicheBeneficiaireLogic::closeQuery(const dataset::CloseAnswerSource &answer)
{
    return recordlogic::closeQuery(closeQuestions(), answer);
}
