/*
 * Keeps the data behind the configuration window: one editable dataset for each table and a
 * handful of values stored as settings. Datasets used from the start are opened on construction,
 * the others when pageChanging reaches their page. Edits wait in their dataset until it is posted,
 * by Save in the order given by saveOrder, by an answer on closing, or by the dataset's own
 * controls. Passwords and tokens held outside the datasets go through TConfigSecret, which yields
 * a value only when something has to be written. Posts and deletes of the datasets that feed
 * shared lists are passed on through sharedListChanged.
 */
#include "catalogue/FicheConfigurationLogic.h"

#include "catalogue/BrellExporter.h"
#include "foundation/Cipher.h"
#include "foundation/Globals.h"
#include "foundation/InstallSettings.h"
#include "foundation/Settings.h"
#include "foundation/Utils_Registry.h"
#include "platform/text/Wtool32.h"
#include "platform/messages/Messages.h"
#include "platform/workbook/Workbook.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QRegularExpression>

namespace {

using dataset::DatasetDef;
using dataset::EditableDataset;

// The static sits inside the function so that it is constructed on first use, whatever the order
// in which other files initialise their globals.
TConfigRealmsSource &realmsSource()
{
    static TConfigRealmsSource source;
    return source;
}

// Without an orderBy the rows are sorted by key. Where a sort column can repeat, callers add the
// key as the last column: two companies with the same nom then keep a fixed order through
// idsociete.
DatasetDef tableDef(const QString &table, const QString &key, const QStringList &orderBy = {},
                    const QVariantMap &defaults = {})
{
    DatasetDef d;
    d.table = table;
    d.key = key;
    d.orderBy = orderBy.isEmpty() ? QStringList{key} : orderBy;
    d.insertDefaults = defaults;
    return d;
}

const QString kSmtpPassword = QStringLiteral("smtppassword");

} // namespace

// An empty result means there is nothing to rewrite, either because the stored text is empty or
// because it is already in cipher form. Callers rely on this to skip the write altogether.
std::optional<QString> ReencipheredLegacy(const QString &stored)
{
    if (stored.isEmpty() || IsStoredCipherForm(stored))
        return std::nullopt;
    return EncipherText(stored);
}

// Drops a typed value as well, so text entered before a reload cannot replace what has just been
// read.
void TConfigSecret::load(const QString &stored)
{
    m_stored = stored;
    m_typed.reset();
}

// A typed value wins over the stored one, even when the typed text is empty. With nothing typed,
// only a legacy clear value is returned, enciphered; otherwise the result is empty and the setting
// is left alone.
std::optional<QString> TConfigSecret::toStore() const
{
    if (m_typed)
        return EncipherText(*m_typed);
    return ReencipheredLegacy(m_stored);
}

// Has to be called before the logic object is constructed: the constructor asks the source once
// and keeps the answer in m_realms.
void SetConfigRealmsSource(TConfigRealmsSource source)
{
    realmsSource() = std::move(source);
}

// The initialisers only describe the datasets; the body then installs the hooks and opens part of
// them. The right to see permissions is settled here once, from the globals and not from m_login,
// so it does not depend on the order in which the members are declared.
TFicheConfigurationLogic::TFicheConfigurationLogic(pg::PgConnection &connection, QObject *parent)
    : QObject(parent), fCFG(connection, tableDef(QStringLiteral("config"), QStringLiteral("id"))),
      fTS(connection, tableDef(QStringLiteral("typessupports"), QStringLiteral("idtypesupport"))),
      qSOC(connection, tableDef(QStringLiteral("societes"), QStringLiteral("idsociete"),
                                {QStringLiteral("nom"), QStringLiteral("idsociete")})),
      TDistributeurs(connection, tableDef(QStringLiteral("distributeurs"), QStringLiteral("iddistributeur"))),
      qCategoriesSupports(connection,
                          tableDef(QStringLiteral("categoriessupports"), QStringLiteral("id_categoriesupport"))),
      TGroupesDePays(connection, tableDef(QStringLiteral("groupesdepays"), QStringLiteral("idgroupedepays"))),
      TPaysInGDP(connection, [] {
          DatasetDef d = tableDef(QStringLiteral("paysingdp"), QStringLiteral("idpaysingdp"));
          // The column that ties a country row to its group; setMaster in the constructor body
          // names the dataset that supplies the group.
          d.filterColumn = QStringLiteral("idgroupedepays");
          return d;
      }()),
      TCategPrix(connection, tableDef(QStringLiteral("categoriesprix"), QStringLiteral("idcatprix"))),
      qTranslations(connection, tableDef(QStringLiteral("translations"), QStringLiteral("idtrad"),
                                         {QStringLiteral("language"), QStringLiteral("context"),
                                          QStringLiteral("token"), QStringLiteral("idtrad")})),
      qCurrencies(connection, tableDef(QStringLiteral("currencyrates"), QStringLiteral("idcurrencyrate"),
                                       {QStringLiteral("currency"), QStringLiteral("idcurrencyrate")})),
      qPays(connection, [] {
          DatasetDef d = tableDef(QStringLiteral("pays"), QStringLiteral("idpays"),
                                  {QStringLiteral("priorite"), QStringLiteral("idpays")});
          // Only these five columns are read, so a further column of pays has to be added here
          // before a page can use it.
          d.select = QStringLiteral("SELECT idpays, pays, code2l, highlightweight, priorite FROM pays");
          return d;
      }()),
      qPermissions(connection, tableDef(QStringLiteral("permissions"), QStringLiteral("idpermission"),
                                        {QStringLiteral("username"), QStringLiteral("idpermission")})),
      qTypeDistributeur(connection, tableDef(QStringLiteral("typesdistributeurs"), QStringLiteral("idtypedistributeur"))),
      qLabels(connection, [] {
          DatasetDef d = tableDef(QStringLiteral("labels"), QStringLiteral("idlabel"));
          d.schema = QStringLiteral("public");
          return d;
      }()),
      m_conn(connection), m_login(PgUser), m_owner(PgOwner),
      m_permissionsAllowed(permissionsVisible(IsSuperUser, PgUser, adminLogin()))
{
    TPaysInGDP.setMaster(&TGroupesDePays);
    // The sales import and other users write rates too: an edit starts from the server's rate.
    qCurrencies.setRefreshBeforeEdit(true);
    // Gives a dealer inserted through the dataset its starting values. duplicateDealer inserts by
    // SQL and does not pass here, so a copy keeps the values of its source.
    TDistributeurs.setAfterInsert([](EditableDataset &ds) {
        ds.setValue(QStringLiteral("modeleprovenance"), QStringLiteral("*"));
        ds.setValue(QStringLiteral("tauxagarder"), 100);
    });

    // However a company gets posted (Valider, its post button, a move to another company), a legacy
    // clear password goes enciphered with it.
    qSOC.setBeforePost([this](EditableDataset &) { encipherLegacyPassword(); });

    // Whoever writes one of them (the window's saving, a grid's post, a move to another row, the
    // navigator's delete), the data module's list of it follows.
    for (EditableDataset *ds : {&fCFG, &fTS, &qSOC, &TDistributeurs, &qCategoriesSupports, &qTranslations,
                                &qTypeDistributeur, &qLabels}) {
        // The pointer ds is captured by value because the loop variable is gone when the signal
        // arrives. sharedListChanged is tested at that moment, so it may be assigned after
        // construction.
        const auto changed = [this, ds] {
            if (sharedListChanged)
                sharedListChanged(*ds);
        };
        connect(ds, &EditableDataset::posted, this, changed);
        connect(ds, &EditableDataset::deleted, this, changed);
    }

    // Opened after the hooks are in place. These eight datasets have no case in pageChanging, so a
    // dataset dropped from here needs one there.
    fCFG.open();
    fTS.open();
    qSOC.open();
    if (realmsSource())
        m_realms = realmsSource()();
    // The beneficiaries are queried only when the realms can be reached; otherwise vtBenefs is
    // left as it was.
    if (m_realms.reachable)
        vtBenefs = m_conn.exec(QStringLiteral("SELECT b.idbeneficiaire, b.nom FROM beneficiaires b "
                                              "WHERE b.idannuaire_main IS NOT NULL ORDER BY nom"));
    TDistributeurs.open();
    qCategoriesSupports.open();
    qTranslations.open();
    qTypeDistributeur.open();
    qLabels.open();
    loadUnbound();
}

// Opens the datasets of a page when it is shown, so that their tables are not read for a window
// that never goes there. A new page with its own dataset needs a case here or an open in the
// constructor.
void TFicheConfigurationLogic::pageChanging(int page)
{
    switch (page) {
    case pgGroupesDePays:
        // The groups are opened before the countries in them, because the detail needs a current
        // group to filter on.
        TGroupesDePays.open();
        TPaysInGDP.open();
        // Read once and then kept; an empty result is queried again on the next visit.
        if (luPays.rowCount() == 0)
            luPays = m_conn.exec(QStringLiteral("SELECT idpays, pays FROM pays ORDER BY pays"));
        break;
    case pgCategoriesPrix:
        TCategPrix.open();
        break;
    case pgDevises:
        qCurrencies.open();
        break;
    case pgPays:
        qPays.open();
        break;
    case pgPermissions:
        if (m_permissionsAllowed && !qPermissions.isOpen()) { // a login not allowed never opens it
            pg::PgParams p;
            p.set(QStringLiteral("owner"), m_owner);
            // Lists the logins that are direct members of the owner role. Members through another
            // role are not found, and pg_user leaves out roles that cannot log in.
            qUsersSameOwner = m_conn.exec(
                QStringLiteral("SELECT u.usename FROM pg_user u WHERE u.usesysid IN (SELECT m.member FROM pg_auth_members m "
                               "JOIN pg_roles r ON r.oid = m.roleid WHERE r.rolname = :owner) ORDER BY u.usename"),
                p);
            qPermissions.open();
        }
        break;
    default:
        break; // the other pages show what is open since creation
    }
}

// --- statement code versions ---------------------------------------------------------------------------

QStringList TFicheConfigurationLogic::statementVersions(const QString &folder)
{
    // Accepts minor versions of any length under major version 1: decomptes-1.12.sql matches,
    // decomptes-2.0.sql does not.
    static const QRegularExpression pattern(QStringLiteral("decomptes-1\\.\\d+\\.sql"));
    QStringList names;
    const QDir dir(folder);
    // The names come in whatever order the file system gives, so a version has to be looked up by
    // name and not by an assumed position.
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted))
        if (pattern.match(name).hasMatch())
            names << name;
    return names;
}

// A null or empty setting stands for decomptes-1.0.sql. With the versions 1.0 and 1.1 in that
// order, an empty setting gives 0; a configured file that is not in the list gives -1, which Save
// takes as no choice and leaves the setting unchanged.
int TFicheConfigurationLogic::preselectedVersion(const QStringList &versions, const QVariant &statementsversion)
{
    const QString configured = statementsversion.toString();
    const QString wanted = configured.isEmpty() ? QStringLiteral("decomptes-1.0.sql") : configured;
    return int(versions.indexOf(wanted));
}

void TFicheConfigurationLogic::FillStatementVersions(const QString &folder)
{
    versions = statementVersions(folder);
    // Without a configuration row there is nothing to compare with, so no version is selected.
    selectedVersion = fCFG.isEmpty() ? -1 : preselectedVersion(versions, fCFG.value(QStringLiteral("statementsversion")));
}

// --- permissions ------------------------------------------------------------------------------------------

bool TFicheConfigurationLogic::permissionsVisible(bool superUser, const QString &login, const QString &adminLogin)
{
    // The test for an empty adminLogin matters: without it, an empty login would equal an empty
    // setting and be let in.
    return superUser || (!adminLogin.isEmpty() && login == adminLogin);
}

QString TFicheConfigurationLogic::adminLogin()
{
    return InstallSetting(QStringLiteral("configuration/adminlogin"), QStringLiteral("admin"));
}

// --- companies ---------------------------------------------------------------------------------------------

bool TFicheConfigurationLogic::soloRealmRowVisible() const
{
    if (!m_realms.reachable || qSOC.currentRow() < 0)
        return false;
    // A null idrealm becomes 0 here. An id that is not among the realms ends in false, like an
    // unreachable source.
    const int id = qSOC.value(QStringLiteral("idrealm")).toInt();
    for (const TConfigRealm &r : m_realms.realms)
        if (r.idRealm == id)
            return r.isSolo;
    return false;
}

// Enciphers before the value enters the dataset, so the clear text is never held in the row. The
// column then counts as modified, and encipherLegacyPassword leaves it alone on posting.
void TFicheConfigurationLogic::setSmtpPassword(const QString &clear)
{
    qSOC.setValue(kSmtpPassword, EncipherText(clear));
}

// Looks only at the stored text and deciphers nothing, so it tells whether there is a value, not
// whether it can be read.
bool TFicheConfigurationLogic::hasSmtpPassword() const
{
    return qSOC.currentRow() >= 0 && !qSOC.value(kSmtpPassword).toString().isEmpty();
}

namespace {
QByteArray pictureFormat(const QString &fileName)
{
    // The extension alone decides the format, in lower case: Logo.JPG gives jpeg, logo.png gives
    // png. The same name serves for reading and for writing.
    const QString ext = QFileInfo(fileName).suffix().toLower();
    return ext == QLatin1String("jpg") ? QByteArray("jpeg") : ext.toLatin1();
}
} // namespace

// Decodes the file and encodes it again in memory, so the column receives a new encoding and not
// the bytes of the file. A file that cannot be read or encoded throws before setValue, and the
// company keeps its former picture.
void TFicheConfigurationLogic::loadCompanyPicture(const QString &column, const QString &fileName)
{
    const QByteArray format = pictureFormat(fileName);
    QImageReader reader(fileName, format);
    const QImage picture = reader.read();
    if (picture.isNull())
        throw tarsel::Error(QStringLiteral("%1 : %2").arg(fileName, reader.errorString()));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(picture))
        throw tarsel::Error(QStringLiteral("%1 : %2").arg(fileName, writer.errorString()));
    qSOC.setValue(column, bytes);
}

void TFicheConfigurationLogic::clearCompanyPicture(const QString &column)
{
    // A column that is already null is not set again, so clearing nothing does not turn into an
    // edit of the company.
    if (qSOC.currentRow() >= 0 && !qSOC.value(column).isNull())
        qSOC.setValue(column, QVariant());
}

// Returns an empty string both when there is no current company and when the column holds no path.
QString TFicheConfigurationLogic::attachmentFolder(const QString &column) const
{
    const QString current = qSOC.currentRow() < 0 ? QString() : qSOC.value(column).toString();
    return current.isEmpty() ? QString() : ExtractDirNoSlash(current);
}

void TFicheConfigurationLogic::setAttachment(const QString &column, const QString &fileName)
{
    // Only the path is stored, unlike the pictures, whose contents go into the row. It is made
    // absolute so that it does not depend on the current directory.
    qSOC.setValue(column, QFileInfo(fileName).absoluteFilePath());
}

void TFicheConfigurationLogic::encipherLegacyPassword()
{
    // A value of another installation's pass phrase stays as it is; only a legacy clear value is
    // enciphered, when its company is written anyway.
    if (qSOC.isModified(kSmtpPassword))
        return;
    // Runs inside the before-post hook, so the enciphered value leaves in the same write as the
    // company's other changes.
    if (const auto enciphered = ReencipheredLegacy(qSOC.value(kSmtpPassword).toString()))
        qSOC.setValue(kSmtpPassword, *enciphered);
}

// --- dealers -------------------------------------------------------------------------------------------------

void TFicheConfigurationLogic::duplicateDealer()
{
    // The copy is made by the server from the stored row, so pending edits have to be posted first
    // or the copy would miss them.
    if (TDistributeurs.hasPendingChanges())
        TDistributeurs.post();
    if (TDistributeurs.currentRow() < 0)
        return;
    pg::PgParams p;
    p.set(QStringLiteral("id"), TDistributeurs.key());
    // Appended by the server: a dealer named Nord gives "Nord (copie)". A null name stays null,
    // since concatenating with null gives null.
    p.set(QStringLiteral("suffix"), QStringLiteral(" (copie)"));
    // RETURNING hands back the new key in the same statement, which is what the search below uses
    // to find the copy.
    const QVariant id = m_conn.selectValue(
        QStringLiteral("INSERT INTO distributeurs (idtypedistributeur, nom, signature, modeleprovenance, tauxagarder, "
                       "isrcisunique, isdigital, forcestream) "
                       "SELECT idtypedistributeur, nom || :suffix, signature, modeleprovenance, tauxagarder, "
                       "isrcisunique, isdigital, forcestream FROM distributeurs WHERE iddistributeur = :id "
                       "RETURNING iddistributeur"),
        p);
    // The dataset knows nothing of a row inserted by SQL; it has to be read again before the copy
    // can be made current.
    TDistributeurs.refresh();
    for (int row = 0; row < TDistributeurs.rowCount(); ++row)
        if (TDistributeurs.value(row, QStringLiteral("iddistributeur")) == id) {
            TDistributeurs.setCurrentRow(row);
            break;
        }
    // The INSERT went past the dataset, which therefore emits no posted signal for it, and the
    // shared list has to be told here.
    if (sharedListChanged)
        sharedListChanged(TDistributeurs);
}

// --- price categories -----------------------------------------------------------------------------------

void TFicheConfigurationLogic::exportPriceCategories(const QString &fileName)
{
    // The rows are exported from the dataset; posting first makes the file agree with what is
    // stored.
    if (TCategPrix.hasPendingChanges())
        TCategPrix.post();
    TBrellExporter e;
    e.FWantExcel = true;
    e.FFileName = fileName;
    // The first names are the handles used by SetValue below. The second ones are the captions
    // that importPriceCategories checks, so both methods have to change together.
    e.AddInteger(QStringLiteral("id"), QStringLiteral("idcatprix"));
    e.AddString(QStringLiteral("name"), QStringLiteral("name"));
    e.AddFloat(QStringLiteral("prix"), QStringLiteral("price"));
    e.WriteHeader();
    for (int r = 0; r < TCategPrix.rowCount(); ++r) {
        e.NewLine();
        e.SetValue(QStringLiteral("id"), TCategPrix.value(r, QStringLiteral("idcatprix")));
        e.SetValue(QStringLiteral("name"), TCategPrix.value(r, QStringLiteral("nom")));
        e.SetValue(QStringLiteral("prix"), TCategPrix.value(r, QStringLiteral("prix")));
    }
    e.SaveFile();
}

int TFicheConfigurationLogic::importPriceCategories(const QString &fileName)
{
    const auto book = workbook::Workbook::open(fileName);
    if (book->sheetCount() == 0)
        return 0;
    auto rows = book->rows(0);
    workbook::Row row;
    // The captions must stand in the very first row of the first sheet. The call to next comes
    // first in the condition because it fills the row that the other tests read. A file with other
    // captions returns 0 and changes nothing.
    if (!rows->next(row) || row.index != 0 || row.cell(0).text != QLatin1String("idcatprix") ||
        row.cell(1).text != QLatin1String("name") || row.cell(2).text != QLatin1String("price"))
        return 0;
    // Placed after the check of the captions, so a wrong file does not cause a post, and before
    // the transaction, so these edits do not depend on the import succeeding.
    if (TCategPrix.hasPendingChanges())
        TCategPrix.post();
    int count = 0;
    // One transaction covers all the rows: a failing insert leaves by exception before the commit,
    // and no part of the file is kept.
    pg::PgTransaction tx(m_conn);
    while (rows->next(row)) {
        const QString name = row.cell(1).text;
        // Rows without a name are passed over and not counted.
        if (name.isEmpty())
            continue;
        // The id in the first column is not used, so rows are added and never updated. Importing
        // an export of three named categories returns 3 and leaves six in the table.
        const workbook::Cell &price = row.cell(2);
        pg::PgParams p;
        p.set(QStringLiteral("nom"), name);
        // Only a number is a price; anything else is refused by the column and imports nothing.
        p.set(QStringLiteral("prix"), price.type == workbook::CellType::Number ? QVariant(price.number) : QVariant());
        m_conn.exec(QStringLiteral("INSERT INTO categoriesprix (nom, prix) VALUES (:nom, :prix)"), p);
        ++count;
    }
    tx.commit();
    // The import may run before the page was ever shown; the dataset is then opened instead of
    // refreshed.
    if (TCategPrix.isOpen())
        TCategPrix.refresh();
    else
        TCategPrix.open();
    return count;
}

// --- saving ------------------------------------------------------------------------------------------------

QList<EditableDataset *> TFicheConfigurationLogic::saveOrder()
{
    // Groups come before the countries in them, and release categories before release types, so
    // that a new row exists before another can refer to it. CancelAll walks the same list, so a
    // dataset left out here is neither saved nor cancelled with the others.
    QList<EditableDataset *> order{&fCFG,           &qCategoriesSupports, &fTS,        &qSOC,          &TDistributeurs,
                                   &TGroupesDePays, &TPaysInGDP,          &TCategPrix, &qTranslations, &qCurrencies,
                                   &qPays,          &qPermissions,        &qTypeDistributeur};
    // Pages built in their own files (tags) are saved before the labels.
    return order + m_frameDatasets + QList<EditableDataset *>{&qLabels};
}

// Only the pointers are kept, so the datasets must live as long as this object can still save,
// cancel or ask. Each dataset passed here needs its question too, or closing will not ask about
// it.
void TFicheConfigurationLogic::addFrameDatasets(const QList<EditableDataset *> &datasets,
                                                const QList<dataset::CloseQuestion> &questions)
{
    m_frameDatasets << datasets;
    m_frameQuestions << questions;
}

// Shows the error itself and returns false. The loop has no transaction of its own, so a failure
// stops the remaining posts, and a new attempt takes up whatever is still pending.
bool TFicheConfigurationLogic::Save()
{
    try {
        // The version is set only when it differs, so an unchanged choice does not make the
        // configuration row pending. The bounds also keep out -1, which means no selection.
        if (selectedVersion >= 0 && selectedVersion < versions.size() && !fCFG.isEmpty() &&
            fCFG.value(QStringLiteral("statementsversion")).toString() != versions[selectedVersion])
            fCFG.setValue(QStringLiteral("statementsversion"), versions[selectedVersion]);
        for (EditableDataset *d : saveOrder())
            if (d->hasPendingChanges())
                d->post();
        // Comes after the posts: if one of them throws, none of the values outside the datasets is
        // written.
        storeUnbound();
        // The user directory is written here and not in storeUnbound, so closing without saving
        // does not store it.
        SetSetting(UserKeyPrefix + QStringLiteral(".userdir"), userDir);
    } catch (const std::exception &e) {
        ui::ShowError(tarsel::errorText(e));
        return false;
    }
    return true;
}

// Reaches the datasets only. Values outside them, such as a typed password, keep their edits, and
// closeQuery still stores them.
void TFicheConfigurationLogic::CancelAll()
{
    for (EditableDataset *d : saveOrder())
        d->cancel();
}

QList<dataset::CloseQuestion> TFicheConfigurationLogic::closeQuestions()
{
    using dataset::CloseQuestion;
    namespace rs = configtexts;
    const auto q = [](EditableDataset &ds, const QString &text, int page) {
        return CloseQuestion::forDataset(ds, text, page);
    };
    // Covers the same datasets as saveOrder, with the added pages again just before the labels. A
    // dataset added to one list belongs in the other.
    return QList<CloseQuestion>{q(fCFG, rs::Ask_SaveConfiguration, -1),
            q(fTS, rs::Ask_SaveReleaseType, pgTypesSupports),
            q(qSOC, rs::Ask_SaveCompany, pgSocietes),
            q(qCategoriesSupports, rs::Ask_SaveReleaseCategory, pgCategoriesSupports),
            q(TDistributeurs, rs::Ask_SaveDealer, pgDistributeurs),
            q(TGroupesDePays, rs::Ask_SaveCountryGroup, pgGroupesDePays),
            q(TPaysInGDP, rs::Ask_SaveCountryInGroup, pgGroupesDePays),
            q(TCategPrix, rs::Ask_SavePriceCategory, pgCategoriesPrix),
            q(qTranslations, rs::Ask_SaveTranslation, pgTranslations),
            q(qCurrencies, rs::Ask_SaveCurrencies, pgDevises),
            q(qPays, rs::Ask_SaveCountry, pgPays),
            q(qPermissions, rs::Ask_SavePermissions, pgPermissions),
            q(qTypeDistributeur, rs::Ask_SaveDealerType, pgTypesDistributeurs)} +
           m_frameQuestions + QList<CloseQuestion>{q(qLabels, rs::Ask_SaveLabel, pgLabels)};
}

// Returns whether the window may close. An error is shown and counts as a refusal, so the window
// stays open with its edits.
bool TFicheConfigurationLogic::closeQuery(const dataset::CloseAnswerSource &answer)
{
    try {
        // The answer is held back until storeUnbound has run, which therefore happens even when
        // the user chooses to stay.
        const bool close = dataset::askCloseQuestions(closeQuestions(), answer).close;
        storeUnbound(); // whatever the answers
        return close;
    } catch (const std::exception &e) {
        ui::ShowError(tarsel::errorText(e));
        return false;
    }
}

bool TFicheConfigurationLogic::deleteDealer()
{
    // False means that nothing was deleted, for want of a row or because the question was not
    // answered with yes. An error from the deletion itself is not caught here and goes to the
    // caller.
    if (TDistributeurs.currentRow() < 0)
        return false;
    if (ui::MessageDlg(configtexts::Ask_DeleteDealer, ui::MsgType::Warning,
                       ui::mbYes | ui::mbCancel) != ui::mrYes)
        return false;
    TDistributeurs.deleteCurrent();
    return true;
}

bool TFicheConfigurationLogic::deleteSociete()
{
    if (qSOC.currentRow() < 0)
        return false;
    if (ui::MessageDlg(configtexts::Ask_DeleteCompany, ui::MsgType::Warning,
                       ui::mbYes | ui::mbCancel) != ui::mrYes)
        return false;
    // The deleted signal connected in the constructor then passes the change on to the shared
    // list.
    qSOC.deleteCurrent();
    return true;
}

// --- values outside the datasets -------------------------------------------------------------------------

const QList<TSchedulerOverride> &TFicheConfigurationLogic::schedulerOverrides()
{
    // The third field marks a secret. Loading and storing keep it in the single overridePassword,
    // not in overrideValues, so only one row may carry the mark.
    static const QList<TSchedulerOverride> rows{
        {QStringLiteral("SMTP.Host"), QStringLiteral("taskscheduler.overloads.smtphost")},
        {QStringLiteral("SMTP.login"), QStringLiteral("taskscheduler.overloads.smtplogin")},
        {QStringLiteral("SMTP.password"), QStringLiteral("taskscheduler.overloads.smtppassword"), true},
        {QStringLiteral("SMTP.replyto"), QStringLiteral("taskscheduler.overloads.smtpreplyto")},
        {QStringLiteral("SMTP.from"), QStringLiteral("taskscheduler.overloads.smtpfrom")},
    };
    return rows;
}

QString TFicheConfigurationLogic::apiToken(const QString &login, const QString &suffix)
{
    // The suffix brings its own dot: login u1 with .email gives a token that starts with u1 and
    // ends in .email. Each login thus has its own entries.
    return QStringLiteral("%1.%2").arg(login, QStringLiteral("VelorinAPI")) + suffix;
}

void TFicheConfigurationLogic::loadUnbound()
{
    userDir = GetSetting(UserKeyPrefix + QStringLiteral(".userdir"));
    // Read from the user configuration and not from the settings, as storeUnbound writes it. The
    // secrets are loaded in their stored form, without being deciphered.
    mantisToken.load(ReadUserConfig(QStringLiteral("MantisToken")));
    for (const TSchedulerOverride &o : schedulerOverrides()) {
        if (o.secret)
            overridePassword.load(GetSetting(o.token));
        else
            overrideValues[o.token] = GetSetting(o.token);
    }
    apiEmail = GetSetting(apiToken(m_login, QStringLiteral(".email")));
    apiPassword.load(GetSetting(apiToken(m_login, QStringLiteral(".password"))));
}

void TFicheConfigurationLogic::storeUnbound()
{
    // Plain values are written on every call, changed or not; a secret is written only when
    // toStore returns something.
    SetSetting(apiToken(m_login, QStringLiteral(".email")), apiEmail);
    if (const auto v = apiPassword.toStore()) {
        SetSetting(apiToken(m_login, QStringLiteral(".password")), *v);
        // Reported only after the write has returned, so a write that throws does not mark the
        // value as stored. The other secrets follow the same order.
        apiPassword.written(*v);
    }
    if (const auto v = mantisToken.toStore()) {
        WriteUserConfig(QStringLiteral("MantisToken"), *v);
        mantisToken.written(*v);
    }
    for (const TSchedulerOverride &o : schedulerOverrides()) {
        if (!o.secret) {
            // A token that is missing from the map is written as an empty string.
            SetSetting(o.token, overrideValues.value(o.token));
        } else if (const auto v = overridePassword.toStore()) {
            SetSetting(o.token, *v);
            overridePassword.written(*v);
        }
    }
}
