#include "catalogue/FicheConfigurationLogic.h"

#include "catalogue/BrellExporter.h"
#include "foundation/Cipher.h"
#include "foundation/InstallSettings.h"
#include "platform/messages/Messages.h"
#include "platform/workbook/Workbook.h"

#include <QDir>
#include <QRegularExpression>

namespace {

using dataset::DatasetDef;
using dataset::EditableDataset;

TConfigRealmsSource &realmsSource()
{
    static TConfigRealmsSource source;
    return source;
}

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

void SetConfigRealmsSource(TConfigRealmsSource source)
{
    realmsSource() = std::move(source);
}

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
          d.filterColumn = QStringLiteral("idgroupedepays");
          return d;
      }()),
      TCategPrix(connection, tableDef(QStringLiteral("categoriesprix"), QStringLiteral("idcatprix"))),
      qTranslations(connection, tableDef(QStringLiteral("translations"), QStringLiteral("idtrad"),
                                         {QStringLiteral("language"), QStringLiteral("context"),
                                          QStringLiteral("token"), QStringLiteral("idtrad")})),
      m_conn(connection)
{
    TPaysInGDP.setMaster(&TGroupesDePays);
    TDistributeurs.setAfterInsert([](EditableDataset &ds) {
        ds.setValue(QStringLiteral("modeleprovenance"), QStringLiteral("*"));
        ds.setValue(QStringLiteral("tauxagarder"), 100);
    });

    fCFG.open();
    fTS.open();
    qSOC.open();
    if (realmsSource())
        m_realms = realmsSource()();
    if (m_realms.reachable)
        vtBenefs = m_conn.exec(QStringLiteral("SELECT b.idbeneficiaire, b.nom FROM beneficiaires b "
                                              "WHERE b.idannuaire_main IS NOT NULL ORDER BY nom"));
    TDistributeurs.open();
    qCategoriesSupports.open();
    qTranslations.open();
}

void TFicheConfigurationLogic::pageChanging(int page)
{
    switch (page) {
    case pgGroupesDePays:
        TGroupesDePays.open();
        TPaysInGDP.open();
        if (luPays.rowCount() == 0)
            luPays = m_conn.exec(QStringLiteral("SELECT idpays, pays FROM pays ORDER BY pays"));
        break;
    case pgCategoriesPrix:
        TCategPrix.open();
        break;
    default:
        break; // the other pages show what is open since creation
    }
}

// --- statement code versions ---------------------------------------------------------------------------

QStringList TFicheConfigurationLogic::statementVersions(const QString &folder)
{
    static const QRegularExpression pattern(QStringLiteral("decomptes-1\\.\\d+\\.sql"));
    QStringList names;
    const QDir dir(folder);
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted))
        if (pattern.match(name).hasMatch())
            names << name;
    return names;
}

int TFicheConfigurationLogic::preselectedVersion(const QStringList &versions, const QVariant &statementsversion)
{
    const QString configured = statementsversion.toString();
    const QString wanted = configured.isEmpty() ? QStringLiteral("decomptes-1.0.sql") : configured;
    return int(versions.indexOf(wanted));
}

void TFicheConfigurationLogic::FillStatementVersions(const QString &folder)
{
    versions = statementVersions(folder);
    selectedVersion = fCFG.isEmpty() ? -1 : preselectedVersion(versions, fCFG.value(QStringLiteral("statementsversion")));
}

// --- permissions ------------------------------------------------------------------------------------------

bool TFicheConfigurationLogic::permissionsVisible(bool superUser, const QString &login, const QString &adminLogin)
{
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
    const int id = qSOC.value(QStringLiteral("idrealm")).toInt();
    for (const TConfigRealm &r : m_realms.realms)
        if (r.idRealm == id)
            return r.isSolo;
    return false;
}

void TFicheConfigurationLogic::setSmtpPassword(const QString &clear)
{
    qSOC.setValue(kSmtpPassword, EncipherText(clear));
}

bool TFicheConfigurationLogic::hasSmtpPassword() const
{
    return qSOC.currentRow() >= 0 && !qSOC.value(kSmtpPassword).toString().isEmpty();
}

void TFicheConfigurationLogic::postSocietes()
{
    if (qSOC.hasPendingChanges())
        postDataset(qSOC);
}

void TFicheConfigurationLogic::encipherLegacyPassword()
{
    // A value of another installation's pass phrase stays as it is; only a legacy clear value is
    // enciphered, when its company is written anyway.
    if (qSOC.isModified(kSmtpPassword))
        return;
    const QString stored = qSOC.value(kSmtpPassword).toString();
    if (!stored.isEmpty() && !IsStoredCipherForm(stored))
        qSOC.setValue(kSmtpPassword, EncipherText(stored));
}

// --- dealers -------------------------------------------------------------------------------------------------

void TFicheConfigurationLogic::duplicateDealer()
{
    if (TDistributeurs.hasPendingChanges())
        postDataset(TDistributeurs);
    if (TDistributeurs.currentRow() < 0)
        return;
    pg::PgParams p;
    p.set(QStringLiteral("id"), TDistributeurs.key());
    p.set(QStringLiteral("suffix"), QStringLiteral(" (copie)"));
    const QVariant id = m_conn.selectValue(
        QStringLiteral("INSERT INTO distributeurs (idtypedistributeur, nom, signature, modeleprovenance, tauxagarder, "
                       "isrcisunique, isdigital, forcestream) "
                       "SELECT idtypedistributeur, nom || :suffix, signature, modeleprovenance, tauxagarder, "
                       "isrcisunique, isdigital, forcestream FROM distributeurs WHERE iddistributeur = :id "
                       "RETURNING iddistributeur"),
        p);
    TDistributeurs.refresh();
    for (int row = 0; row < TDistributeurs.rowCount(); ++row)
        if (TDistributeurs.value(row, QStringLiteral("iddistributeur")) == id) {
            TDistributeurs.setCurrentRow(row);
            break;
        }
    if (sharedListChanged)
        sharedListChanged(TDistributeurs);
}

// --- price categories -----------------------------------------------------------------------------------

void TFicheConfigurationLogic::exportPriceCategories(const QString &fileName)
{
    if (TCategPrix.hasPendingChanges())
        postDataset(TCategPrix);
    TBrellExporter e;
    e.FWantExcel = true;
    e.FFileName = fileName;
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
    if (!rows->next(row) || row.index != 0 || row.cell(0).text != QLatin1String("idcatprix") ||
        row.cell(1).text != QLatin1String("name") || row.cell(2).text != QLatin1String("price"))
        return 0;
    if (TCategPrix.hasPendingChanges())
        postDataset(TCategPrix);
    int count = 0;
    pg::PgTransaction tx(m_conn);
    while (rows->next(row)) {
        const QString name = row.cell(1).text;
        if (name.isEmpty())
            continue;
        const workbook::Cell &price = row.cell(2);
        pg::PgParams p;
        p.set(QStringLiteral("nom"), name);
        // Only a number is a price; anything else is refused by the column and imports nothing.
        p.set(QStringLiteral("prix"), price.type == workbook::CellType::Number ? QVariant(price.number) : QVariant());
        m_conn.exec(QStringLiteral("INSERT INTO categoriesprix (nom, prix) VALUES (:nom, :prix)"), p);
        ++count;
    }
    tx.commit();
    if (TCategPrix.isOpen())
        TCategPrix.refresh();
    else
        TCategPrix.open();
    return count;
}

// --- saving ------------------------------------------------------------------------------------------------

QList<EditableDataset *> TFicheConfigurationLogic::saveOrder()
{
    return QList<EditableDataset *>{&fCFG,           &qCategoriesSupports, &fTS,        &qSOC,         &TDistributeurs,
                                    &TGroupesDePays, &TPaysInGDP,          &TCategPrix, &qTranslations} +
           m_frameDatasets;
}

void TFicheConfigurationLogic::addFrameDatasets(const QList<EditableDataset *> &datasets,
                                                const QList<dataset::CloseQuestion> &questions)
{
    m_frameDatasets << datasets;
    m_frameQuestions << questions;
}

void TFicheConfigurationLogic::postDataset(EditableDataset &ds)
{
    if (&ds == &qSOC)
        encipherLegacyPassword();
    ds.post();
    if (sharedListChanged)
        sharedListChanged(ds);
}

bool TFicheConfigurationLogic::Save()
{
    try {
        if (selectedVersion >= 0 && selectedVersion < versions.size() && !fCFG.isEmpty() &&
            fCFG.value(QStringLiteral("statementsversion")).toString() != versions[selectedVersion])
            fCFG.setValue(QStringLiteral("statementsversion"), versions[selectedVersion]);
        for (EditableDataset *d : saveOrder())
            if (d->hasPendingChanges())
                postDataset(*d);
    } catch (const std::exception &e) {
        ui::ShowError(tarsel::errorText(e));
        return false;
    }
    return true;
}

void TFicheConfigurationLogic::CancelAll()
{
    for (EditableDataset *d : saveOrder())
        d->cancel();
}

QList<dataset::CloseQuestion> TFicheConfigurationLogic::closeQuestions()
{
    using dataset::CloseQuestion;
    namespace rs = configtexts;
    const auto q = [this](EditableDataset &ds, const QString &text, int page) {
        CloseQuestion c = CloseQuestion::forDataset(ds, text, page);
        c.post = [this, &ds] { postDataset(ds); };
        return c;
    };
    return QList<CloseQuestion>{q(fCFG, rs::Ask_SaveConfiguration, -1),
            q(fTS, rs::Ask_SaveReleaseType, pgTypesSupports),
            q(qSOC, rs::Ask_SaveCompany, pgSocietes),
            q(qCategoriesSupports, rs::Ask_SaveReleaseCategory, pgCategoriesSupports),
            q(TDistributeurs, rs::Ask_SaveDealer, pgDistributeurs),
            q(TGroupesDePays, rs::Ask_SaveCountryGroup, pgGroupesDePays),
            q(TPaysInGDP, rs::Ask_SaveCountryInGroup, pgGroupesDePays),
            q(TCategPrix, rs::Ask_SavePriceCategory, pgCategoriesPrix),
            q(qTranslations, rs::Ask_SaveTranslation, pgTranslations)} +
           m_frameQuestions;
}

bool TFicheConfigurationLogic::closeQuery(const dataset::CloseAnswerSource &answer)
{
    try {
        return dataset::askCloseQuestions(closeQuestions(), answer).close;
    } catch (const std::exception &e) {
        ui::ShowError(tarsel::errorText(e));
        return false;
    }
}

bool TFicheConfigurationLogic::deleteDealer()
{
    if (TDistributeurs.currentRow() < 0)
        return false;
    if (ui::MessageDlg(configtexts::Ask_DeleteDealer, ui::MsgType::Warning,
                       ui::mbYes | ui::mbCancel) != ui::mrYes)
        return false;
    TDistributeurs.deleteCurrent();
    if (sharedListChanged)
        sharedListChanged(TDistributeurs);
    return true;
}

bool TFicheConfigurationLogic::deleteSociete()
{
    if (qSOC.currentRow() < 0)
        return false;
    if (ui::MessageDlg(configtexts::Ask_DeleteCompany, ui::MsgType::Warning,
                       ui::mbYes | ui::mbCancel) != ui::mrYes)
        return false;
    qSOC.deleteCurrent();
    if (sharedListChanged)
        sharedListChanged(qSOC);
    return true;
}
