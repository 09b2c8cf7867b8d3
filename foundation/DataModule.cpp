/*
 * Starts the program against its PostgreSQL database and provides the shared connection and work
 * queries. RunStartup creates the modules and calls DMCreate, which reads the switches, connects,
 * upgrades the schema in one transaction and then opens the configuration row and the lookup
 * tables. The queries of TDM all point at the one connection it owns, so session settings and the
 * current role apply to all of them. StartAborted, upgradeStarted and upgradeFailed carry the
 * outcome from one step to the next. FreeStartupModules takes the modules down in dependency
 * order.
 */
#include "foundation/DataModule.h"

#include "foundation/DMGlyphs.h"
#include "foundation/DMQ.h"
#include "foundation/Globals.h"
#include "foundation/Info.h"
#include "foundation/MainWindow.h"
#include "foundation/PgConnect.h"
#include "foundation/SchemaInstall.h"
#include "foundation/Settings.h"
#include "foundation/UnattendedMessages.h"
#include "foundation/Translations.h"
#include "foundation/WindowHelpers.h"
#include "platform/messages/Messages.h"
#include "platform/text/Currency.h"
#include "platform/text/XmlEncoding.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <pugixml.hpp>

#include <algorithm>
#include <cstring>
#include <limits>

#include "foundation/LangConsts.h"
#include "foundation/Utils_Registry.h"

TDM *DM = nullptr;
// OpenGlobalTables tests the hook before calling it, so assigning an empty function turns the
// translation import off.
std::function<void()> TDM::ImportTranslationsHook = [] { ImportTranslationsCsv(); };

// ---------------------------------------------------------------------------------------------------
// TPgQuery

void TPgQuery::Open(const pg::PgParams &params)
{
    // Closed first: if the connection is missing or the statement fails, the query is left
    // inactive rather than showing rows of the previous statement.
    Close();
    if (!m_conn)
        throw EDataModuleError(QStringLiteral("Query without connection: %1").arg(SQL));
    m_result = m_conn->exec(SQL, params);
    m_active = true;
    m_row = 0;
}

void TPgQuery::ExecSQL(const pg::PgParams &params)
{
    // Executing drops any open result, so a loop over the rows of a query must not execute through
    // that same query.
    Close();
    if (!m_conn)
        throw EDataModuleError(QStringLiteral("Query without connection: %1").arg(SQL));
    m_conn->exec(SQL, params);
}

void TPgQuery::Close()
{
    m_active = false;
    m_result = pg::PgResult();
    m_row = 0;
}

// Stricter than Field: a closed query or an unknown name raises, while a valid name with no
// current row gives null.
QVariant TPgQuery::FieldByName(const QString &name) const
{
    if (!m_active)
        throw EDataModuleError(QStringLiteral("Dataset not open: %1").arg(name));
    const int col = m_result.columnIndex(name);
    if (col < 0)
        throw EDataModuleError(QStringLiteral("Field '%1' not found").arg(name));
    return Field(col);
}

QVariant TPgQuery::Field(int index) const
{
    // Every position outside the result reads as null, which lets SelectValue and GetValueP read
    // field 0 of an empty result without a test.
    if (!m_active || m_row >= m_result.rowCount() || index < 0 || index >= m_result.columnCount())
        return QVariant();
    return m_result.value(m_row, index);
}

// ---------------------------------------------------------------------------------------------------
// TConfigRow: the row is found again by its physical address, so an update never touches another row.

static const char *const ConfigCtid = "tarsel_row_ctid";

void TConfigRow::Open()
{
    Close();
    if (!m_conn)
        throw EDataModuleError(QStringLiteral("Config: no connection"));
    // The row's address is selected under an alias of its own next to the real columns. An empty
    // table still opens successfully, without a row, and Post then inserts one.
    m_result = m_conn->exec(QStringLiteral("SELECT ctid::text AS %1, * FROM config LIMIT 1")
                                .arg(QLatin1String(ConfigCtid)));
    m_active = true;
}

void TConfigRow::Close()
{
    m_active = false;
    m_result = pg::PgResult();
    // Values set but not yet posted are lost on closing, and so also on reopening, because Open
    // closes first.
    m_pending.clear();
}

bool TConfigRow::HasField(const QString &name) const
{
    // The address alias is hidden from callers, so it can be neither read nor set as if it were a
    // column of config.
    return m_active && name.compare(QLatin1String(ConfigCtid), Qt::CaseInsensitive) != 0
        && m_result.columnIndex(name) >= 0;
}

QVariant TConfigRow::FieldByName(const QString &name) const
{
    if (!m_active)
        throw EDataModuleError(QStringLiteral("Config: dataset not open"));
    if (!HasField(name))
        throw EDataModuleError(QStringLiteral("Config: field '%1' not found").arg(name));
    // Pending values come before the stored row, so a value just set reads back even before Post.
    // With no row in the table, a column that has no pending value is null.
    for (const auto &p : m_pending)
        if (p.first.compare(name, Qt::CaseInsensitive) == 0)
            return p.second;
    if (m_result.rowCount() == 0)
        return QVariant();
    return m_result.value(0, m_result.columnIndex(name));
}

void TConfigRow::SetFieldValue(const QString &name, const QVariant &value)
{
    if (!HasField(name))
        throw EDataModuleError(QStringLiteral("Config: field '%1' not found").arg(name));
    // One pending entry is kept per column, whatever the case of the name. Setting it twice
    // replaces the value; two entries would make Post name the column twice in one statement,
    // which PostgreSQL refuses.
    for (auto &p : m_pending)
        if (p.first.compare(name, Qt::CaseInsensitive) == 0) {
            p.second = value;
            return;
        }
    m_pending.append({name, value});
}

void TConfigRow::Post()
{
    if (!m_active)
        throw EDataModuleError(QStringLiteral("Config: dataset not open"));
    if (m_pending.isEmpty())
        return;
    pg::PgParams params;
    QStringList assignments, columns, values;
    for (int i = 0; i < m_pending.size(); ++i) {
        // The name as the result reports it, not as the caller typed it, because a quoted
        // identifier is case-sensitive in PostgreSQL.
        const QString col = m_result.columnName(m_result.columnIndex(m_pending[i].first));
        const QString p = QStringLiteral("v%1").arg(i);
        // Both statement forms are prepared in one pass. Two pending columns a and b give the
        // assignments "a"=:v0,"b"=:v1 for an update, and the lists "a","b" and :v0,:v1 for an
        // insert.
        assignments << pg::quoteIdent(col) + QLatin1String("=:") + p;
        columns << pg::quoteIdent(col);
        values << QLatin1Char(':') + p;
        params.set(p, m_pending[i].second);
    }
    pg::PgResult written;
    if (m_result.rowCount() == 0) {
        written = m_conn->exec(QStringLiteral("INSERT INTO config (%1) VALUES (%2) RETURNING ctid::text")
                                   .arg(columns.join(QLatin1Char(',')), values.join(QLatin1Char(','))),
                               params);
    } else {
        // The address read with the row selects the row to update. It travels as text and is cast
        // back to tid in the statement.
        params.set(QStringLiteral("row_ctid"), m_result.text(0, m_result.columnIndex(QLatin1String(ConfigCtid))));
        written = m_conn->exec(QStringLiteral("UPDATE config SET %1 WHERE ctid=(:row_ctid)::tid RETURNING ctid::text")
                                   .arg(assignments.join(QLatin1Char(','))),
                               params);
    }
    // Cleared only once the statement has succeeded; if it raises, the pending values are still
    // there for another Post.
    m_pending.clear();
    // An update by another session moves the row, so the old address may match nothing. The
    // current row is then loaded afresh.
    if (written.rowCount() == 0) {
        Open();
        return;
    }
    // Read back the row just written (its address changed with the update).
    m_result = m_conn->exec(QStringLiteral("SELECT ctid::text AS %1, * FROM config WHERE ctid=(:c)::tid")
                                .arg(QLatin1String(ConfigCtid)),
                            {{QStringLiteral("c"), written.text(0, 0)}});
}

// ---------------------------------------------------------------------------------------------------
// Parameters

pg::PgParams DMBindParams(const QString &sql, const QStringList &names, const QVariantList &values,
                          bool dmqVariants)
{
    // Names and values are paired by position, so lists of different lengths are refused before
    // anything is bound.
    if (names.size() != values.size())
        throw EDataModuleError(QStringLiteral("ExecRequete: Nombre de paramètres incohérent ") + sql);
    pg::PgParams params;
    for (int i = 0; i < values.size(); ++i) {
        const QVariant &v = values[i];
        const int type = v.metaType().id();
        QVariant bound;
        bool known = true;
        if (!v.isValid() || type == QMetaType::Nullptr) {
            // For a null, bound stays an invalid QVariant and is passed on as such. With
            // dmqVariants false, the null is refused below like an unknown type.
            known = dmqVariants; // only the variant form of the second module carries null
        } else if (type == QMetaType::Int || type == QMetaType::Bool || type == QMetaType::Double
                   || type == QMetaType::QString) {
            bound = v;
        } else if (type == QMetaType::Float) {
            bound = double(v.toFloat());
        } else if (type == QMetaType::QChar) {
            bound = QString(v.toChar());
        } else if (type == QMetaType::Char || type == QMetaType::SChar || type == QMetaType::UChar) {
            bound = QString(QChar(v.toInt()));
        } else if (type == QMetaType::QByteArray) {
            bound = QString::fromUtf8(v.toByteArray());
        } else if (type == qMetaTypeId<TCurrency>()) {
            // Passed as a scaled integer, so no rounding through double takes place: raw 125000
            // with scale 4 is 12.5000.
            bound = QVariant::fromValue(pg::PgNumeric::fromScaled(v.value<TCurrency>().raw, 4));
        } else if (type == QMetaType::LongLong) {
            // 64-bit integers must fit in 32 bits, in both forms. 3000000000 raises here instead
            // of being cut to a wrong value, and names the parameter.
            const qint64 x = v.toLongLong();
            if (x < std::numeric_limits<qint32>::min() || x > std::numeric_limits<qint32>::max())
                throw EDataModuleError(QStringLiteral("Range check error: %1 (%2)").arg(x).arg(names[i]));
            bound = int(x);
        } else if (dmqVariants && (type == QMetaType::Short || type == QMetaType::UShort
                                   || type == QMetaType::UInt || type == QMetaType::ULongLong)) {
            // Accepted only with dmqVariants. These are bound as 64-bit integers without the range
            // check above, so an unsigned value of 3000000000 passes.
            bound = v.toLongLong();
        } else if (dmqVariants && (type == QMetaType::QDate || type == QMetaType::QDateTime)) {
            // Only the date is kept: a QDateTime of 5 March at 14:30 is bound as 5 March.
            bound = v.toDate();
        } else {
            known = false;
        }
        // Unsupported types raise rather than being converted to text, so a new parameter type
        // needs its own branch above. The two callers' forms differ only in their message.
        if (!known) {
            if (dmqVariants)
                throw EDataModuleError(QStringLiteral("ExecRequete: type de variant \"%1\" non géré pour %2")
                                           .arg(QString::fromLatin1(v.typeName()), names[i]));
            throw EDataModuleError(QStringLiteral("doPrepareRequeteP: paramValues[%1] : type inconnu %2")
                                       .arg(i)
                                       .arg(v.isValid() ? QString::fromLatin1(v.typeName())
                                                        : QStringLiteral("Null")));
        }
        params.set(names[i], bound);
    }
    return params;
}

static void showSqlError(const QString &sql, const std::exception &e)
{
    ui::ShowError(resstr::DataModule::err_SqlError.text() + QLatin1String("\r\n") + sql + QLatin1String("\r\n") + tarsel::errorText(e));
}

// ---------------------------------------------------------------------------------------------------
// TDM

TDM::TDM()
    : PgConnection1(std::make_unique<pg::PgConnection>())
{
    // The queries keep this pointer without owning the connection, which belongs to TDM and has to
    // outlive their use.
    pg::PgConnection *c = PgConnection1.get();
    qAlter.setConnection(c);
    q.setConnection(c);
    fCFG.setConnection(c);
    // Only stores the connection and the text of each lookup query. Nothing is sent to the server
    // until OpenGlobalTables opens them, when the connection exists and the upgrade step is over.
    auto init = [c](TPgQuery &query, const char *sql) {
        query.setConnection(c);
        query.SQL = QString::fromUtf8(sql);
    };
    init(qTranslations, "SELECT * \nFROM translations\nORDER BY language,context,token");
    init(qProjets, "SELECT idprojet, nom\nFROM projets\nORDER BY UPPER(nom)");
    init(qTypesSupports, "SELECT idtypesupport, nom\nFROM typessupports\nORDER BY UPPER(nom)");
    init(qPays, "SELECT idpays, pays\nFROM pays\nORDER BY pays");
    init(qDistributeurs, "SELECT iddistributeur,nom\nFROM distributeurs\nORDER BY nom");
    init(qTypeDistributeur, "SELECT *\nFROM typesdistributeurs\nORDER BY libelle");
    init(qCategoriesSupports, "SELECT id_CategorieSupport,libelle\nFROM CategoriesSupports\nORDER BY libelle");
    init(qTags, "SELECT *\nFROM tags\nORDER BY name");
    init(qLabels, "SELECT *\nFROM public.labels");
    init(qSocietes, "SELECT idsociete,nom\nFROM societes\nORDER BY nom");
}

TDM::~TDM()
{
    // The connection unit may still point at the connection about to be destroyed, so it is
    // detached first. If it has been given another connection meanwhile, that one is left alone.
    if (PgConnectConnection() == PgConnection1.get())
        InitPgConnect(nullptr, QString());
}

void TDM::ExecRequete(const QString &sql)
{
    // Errors go straight to the caller with no message, unlike ExecRequeteP. guardedCall depends
    // on this to catch a failure and report it by its return value only.
    qAlter.SQL = sql;
    qAlter.ExecSQL();
}

void TDM::ExecRequeteP(const QString &sql, const QStringList &names, const QVariantList &values)
{
    // Parameters are bound before the try, so a binding error raises without the SQL message
    // below.
    const pg::PgParams params = DMBindParams(sql, names, values, false);
    qAlter.SQL = sql;
    try {
        qAlter.ExecSQL(params);
    } catch (const pg::PgError &e) {
        // Shown and then raised again: the caller must still handle the failure but need not show
        // it a second time.
        showSqlError(sql, e);
        throw;
    }
}

bool TDM::OpenRequeteP(const QString &sql, const QStringList &names, const QVariantList &values)
{
    const pg::PgParams params = DMBindParams(sql, names, values, false);
    qAlter.SQL = sql;
    try {
        qAlter.Open(params);
        return true;
    } catch (const pg::PgError &e) {
        // Database errors end here with false, and qAlter is closed so that no result can be read
        // by mistake. Other exceptions still reach the caller.
        qAlter.Close();
        showSqlError(sql, e);
        return false;
    }
}

QVariant TDM::SelectValue(const QString &sql, const QStringList &names, const QVariantList &values, bool *ok)
{
    // A null result is ambiguous: no row, a null field or a failed statement. ok is false only for
    // the failed statement.
    if (ok)
        *ok = true;
    if (!OpenRequeteP(sql, names, values)) {
        if (ok)
            *ok = false;
        return QVariant();
    }
    // qAlter stays open on the result until its next use.
    return qAlter.Field(0);
}

bool TDM::TableExists(const QString &tableName)
{
    QString schema = FirstSchema();
    QString table = tableName;
    // A qualified name overrides the default schema: "audit.tableslist" looks for tableslist in
    // audit, while "pays" looks in FirstSchema().
    const int dot = tableName.indexOf(QLatin1Char('.'));
    if (dot >= 0) {
        schema = tableName.left(dot);
        table = tableName.mid(dot + 1);
    }
    qAlter.SQL = QStringLiteral("SELECT COUNT(*) cnt FROM information_schema.tables WHERE table_schema=:schemaname "
                                "AND table_type='BASE TABLE' AND table_name ILIKE :tablename ");
    qAlter.Open({{QStringLiteral("schemaname"), schema}, {QStringLiteral("tablename"), table}});
    const bool found = qAlter.FieldByName(QStringLiteral("cnt")).toLongLong() > 0;
    qAlter.Close();
    return found;
}

bool TDM::ConstraintExists(const QString &tableName, const QString &constraintName)
{
    // The cast to regclass raises when the table itself does not exist, so false means that the
    // table is there without this constraint.
    qAlter.SQL = QStringLiteral("SELECT COUNT(*) cnt FROM pg_constraint WHERE conrelid = :TableName::regclass::oid "
                                "AND conname=:extname ");
    qAlter.Open({{QStringLiteral("TableName"), tableName}, {QStringLiteral("extname"), constraintName}});
    const bool found = qAlter.FieldByName(QStringLiteral("cnt")).toLongLong() > 0;
    qAlter.Close();
    return found;
}

void TDM::SetSkipAudit(bool on)
{
    // The last argument of set_config makes the value last for the session instead of the current
    // transaction, so a caller that turns skipping on must turn it off again. A rollback of the
    // surrounding transaction also undoes the change.
    ExecRequete(on ? QStringLiteral("SELECT set_config('myvars.skipaudit','TRUE',FALSE); ")
                   : QStringLiteral("SELECT set_config('myvars.skipaudit','FALSE',FALSE); "));
}

void TDM::OpenGlobalTables()
{
    ProgressInfo(resstr::DataModule::Msg_OpeningGlobalTables);
    fCFG.Open();
    // One failing query raises and leaves the later ones closed; configurationBlock then shows the
    // error.
    for (TPgQuery *query : {&qTranslations, &qProjets, &qTypesSupports, &qPays, &qDistributeurs,
                            &qTypeDistributeur, &qCategoriesSupports, &qTags, &qLabels, &qSocietes})
        query->Open();
    vtSCPPGenres = {
        {2, QStringLiteral("Jazz / Blues")}, {3, QStringLiteral("Classique")}, {4, QStringLiteral("Livre disque")},
        {5, QStringLiteral("Récit")}, {6, QStringLiteral("Musique du monde")}, {7, QStringLiteral("Musique militaire")},
        {9, QStringLiteral("Illustration sonore")}, {10, QStringLiteral("Lyrique")},
        {11, QStringLiteral("Hip-hop / RAP")}, {12, QStringLiteral("Pop")}, {13, QStringLiteral("Électronique")},
        {14, QStringLiteral("Alternative")}, {15, QStringLiteral("Dance")}, {16, QStringLiteral("Chanson française")},
        {17, QStringLiteral("Rock")}, {18, QStringLiteral("R&B / Soul")}, {19, QStringLiteral("Bande original (BOF)")},
        {20, QStringLiteral("Musique pour enfants")}, {21, QStringLiteral("Livres audio")},
        {22, QStringLiteral("Sons de la nature")}, {23, QStringLiteral("Musique religieuse")},
        {24, QStringLiteral("Chanson internationale")}};
    vtSCPPGenresActive = true;
    ProgressInfo(resstr::DataModule::Msg_LoadingTranslations);
    if (ImportTranslationsHook)
        ImportTranslationsHook();
    ProgressInfo(resstr::DataModule::Msg_LoadingImportFilters);
    RefreshFilterList();
}

void TDM::CloseGlobalTables()
{
    for (TPgQuery *query : {&qSocietes, &qLabels, &qTags, &qDistributeurs, &qTypeDistributeur, &qPays,
                            &qTypesSupports, &qProjets, &qTranslations})
        query->Close();
    fCFG.Close();
    PgConnection1->reconnect();
}

void TDM::readFilterFile(const QString &folder, const QString &fileName, bool overloaded)
{
    const QString path = folder + fileName;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw EDataModuleError(QStringLiteral("%1: %2").arg(path, file.errorString()));
    // Decoded as the filter loader decodes it, so that a name in a Windows code page reads the same.
    bool recoded = false;
    // recoded reports whether the bytes were converted to UTF-8. If so, the parser is told to read
    // UTF-8; otherwise it detects the encoding itself.
    const QByteArray data = DecodeXmlDeclaredEncoding(file.readAll(), recoded);
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed = doc.load_buffer(data.constData(), size_t(data.size()), pugi::parse_default,
                                                          recoded ? pugi::encoding_utf8 : pugi::encoding_auto);
    if (!parsed)
        throw EDataModuleError(QStringLiteral("%1: %2 (offset %3)")
                                   .arg(path, QString::fromUtf8(parsed.description()))
                                   .arg(qint64(parsed.offset)));
    // Only direct children of the root element are looked at, and only "filter" elements that have
    // a name.
    for (pugi::xml_node el = doc.document_element().first_child(); el; el = el.next_sibling()) {
        if (el.type() != pugi::node_element || std::strcmp(el.name(), "filter") != 0 || !el.attribute("name"))
            continue;
        // A filter with istemplate of 1 or more is left out of the list. "0", an empty value or
        // text that is not a number counts as 0, so that filter is listed.
        if (pugi::xml_attribute t = el.attribute("istemplate")) {
            bool ok = false;
            const int v = QString::fromUtf8(t.value()).toInt(&ok);
            if ((ok ? v : 0) >= 1)
                continue;
        }
        // The bare file name is the key, so a file of the same name in the user's folder takes
        // over the row of the shared one. Several filters in one file also share a row, and the
        // last one read stays.
        auto it = std::find_if(vtFiltres.begin(), vtFiltres.end(),
                               [&](const TFilterRow &r) { return r.canonicalname == fileName; });
        if (it == vtFiltres.end()) {
            TFilterRow row;
            row.canonicalname = fileName;
            vtFiltres.append(row);
            // Appending may move the list's storage, so the iterator is taken again.
            it = vtFiltres.end() - 1;
        }
        it->Filename = path;
        it->Name = QString::fromUtf8(el.attribute("name").value());
        it->overloaded = overloaded;
        // Type and comment change only when the attribute is present. A user file that omits them
        // keeps those of the shared file it overrides.
        if (pugi::xml_attribute a = el.attribute("type"))
            it->Type = QString::fromUtf8(a.value());
        if (pugi::xml_attribute a = el.attribute("comment"))
            it->comment = QString::fromUtf8(a.value());
    }
}

void TDM::RefreshFilterList()
{
    vtFiltres.clear();
    // Sorting in a destructor covers both ways out: if an unreadable file raises, the rows
    // gathered so far are sorted as well. Rows with equal names keep their reading order.
    struct SortOnExit
    {
        QList<TFilterRow> &rows;
        ~SortOnExit()
        {
            std::stable_sort(rows.begin(), rows.end(),
                             [](const TFilterRow &a, const TFilterRow &b) { return a.Name < b.Name; });
        }
    } sorter{vtFiltres};
    const QStringList pattern{QStringLiteral("*.tarselsalesfilter*")};
    const QString shared = AppDir + QLatin1String("Filters/");
    // Shared filters must be read before the user's own, because the file read later overwrites
    // the row.
    for (const QString &f : QDir(shared).entryList(pattern, QDir::Files))
        readFilterFile(shared, f, false);
    // The setting is looked up under the workstation and login prefix that DMCreate builds, so
    // that prefix has to be set first.
    const QString token = UserKeyPrefix + QLatin1String(".userdir");
    if (SettingExists(token)) {
        QString dir = GetSetting(token);
        if (!dir.endsWith(QLatin1Char('/')))
            dir += QLatin1Char('/');
        const QString user = dir + QLatin1String("Filters/");
        // A user folder without a Filters directory is normal and adds nothing.
        if (QFileInfo(user).isDir())
            for (const QString &f : QDir(user).entryList(pattern, QDir::Files))
                readFilterFile(user, f, true);
    }
}

// ---------------------------------------------------------------------------------------------------
// Start-up routine

void TDM::DMCreate(const QStringList &args)
{
    // 1, 2: version texts.
    ProgramVersion = QStringLiteral(TARSEL_VERSION).left(10);
    // FInfo is null when the start runs without a splash window.
    if (FInfo)
        FInfo->setVersion(QStringLiteral("Version ") + ProgramVersion);
    FullVersion = ProgramVersion + QLatin1String(".0 ");
    // __DATE__ pads a one-digit day with a second space, which simplified() removes: "Jan  5 2024"
    // becomes "Jan 5 2024" and then 20240105. The C locale is needed for the English month names.
    BuildDate = QLocale::c().toDate(QStringLiteral(__DATE__).simplified(), QStringLiteral("MMM d yyyy"))
                    .toString(QStringLiteral("yyyyMMdd"));
    // 3: the named mutex of the original is never tested; two instances may run.
    // 4: the login is still "postgres" here, so the prefix always ends with ".postgres".
    UserKeyPrefix = WorkstationId() + QLatin1Char('.') + PgUser;
    // 5, 6: stored interface language and registry storage root.
    const QString language = ReadUserConfig(QStringLiteral("language"));
    if (!language.isEmpty())
        SwitchInterfaceLanguage(language);
    RegistryStorageRoot = RegistryPrefix;
    // 7, 8: connection defaults and the connection unit.
    ApplyConnectionDefaults();
    InitPgConnect(PgConnection1.get(), QStringLiteral("Tarsel ") + ProgramVersion);
    // 9, 10: connection switches.
    ProgressInfo(resstr::DataModule::msg_ReadingParameters);
    ParsePgCommandLine(args);
    // 11: the start-up's own switches.
    BackupName.clear();
    const TStartupSwitches sw = ParseStartupSwitches(args, QDateTime::currentDateTime());
    if (sw.apiObsolete)
        ui::ShowMessage(QString::fromLatin1(MsgApiObsolete));
    ApiHostOverride = sw.apiHost;
    ApiPortOverride = sw.apiPort;
    AuthHostOverride = sw.authHost;
    AuthPortOverride = sw.authPort;
    BackupName = sw.backupName;
    // A "backup=" run has nobody to read a box or answer a question: messages go to standard error.
    if (!BackupName.isEmpty())
        InstallUnattendedMessages();
    if (sw.usage)
        ui::ShowMessage(UsageTextB());
    // 12 to 14: TLS and connection.
    ProgressInfo(resstr::DataModule::msg_ConnectingToServer);
    // Done after the connection switches have been parsed, since they can name the database.
    if (FInfo)
        FInfo->setDbName(PgDatabase);
    if (!SetupSsl()) {
        // TLS was asked for and cannot be set up (already reported): no connection in clear.
        StartAborted = true;
        return;
    }
    QString error;
    if (!ConnectDatabase(error)) {
        ui::ShowError(resstr::DataModule::err_ConnectionFailed.format(error));
        StartAborted = true;
        return;
    }
    ProgressInfo(resstr::DataModule::msg_ConnectedToServer);
    // 16: superuser test.
    qAlter.SQL = QStringLiteral("SELECT rolsuper FROM pg_roles WHERE rolname=:username;");
    qAlter.Open({{QStringLiteral("username"), PgUser}});
    // A login without a row in pg_roles counts as an ordinary user; the record count is tested
    // before the field is read.
    IsSuperUser = qAlter.RecordCount() > 0 && qAlter.FieldByName(QStringLiteral("rolsuper")).toBool();
    qAlter.Close();
    // 17: session values and the owner role.
    qAlter.SQL = QStringLiteral("SELECT set_config('myvars.owner', :owner, false), "
                                "set_config('myvars.schema', :schema, false)");
    // Stored for the whole session, so that SQL code can read the owner and schema with
    // current_setting.
    qAlter.ExecSQL({{QStringLiteral("owner"), PgOwner}, {QStringLiteral("schema"), PgSchema}});
    // Objects created from here on belong to PgOwner and not to the login role. SET ROLE takes no
    // parameter, so the name is quoted into the text.
    ExecRequete(QStringLiteral("SET ROLE ") + pg::quoteIdent(PgOwner));
    // 18, 19: empty database, common functions.
    OfferDemoDatabase();
    if (StartAborted)
        return;
    reloadsqlcode(AppDir + QLatin1String("brellCommonFunctions.sql"),
                  resstr::DataModule::Msg_DefiningFunctionsCommon);
    // 20, 21: the upgrade transaction.
    upgradeBlock();
    // Set when the directory upgrade failed. The configuration is then left closed and no version
    // is recorded.
    if (StartAborted)
        return;
    // 22: configuration and shared tables.
    configurationBlock();
}

bool TDM::guardedCall(const QString &sql)
{
    // A failing call must not abort the whole upgrade transaction.
    static const QString sp = QStringLiteral("tarsel_upgrade_call");
    // After an error PostgreSQL refuses every further statement of the transaction until a
    // rollback. The savepoint limits that rollback to this one call, so the caller must already be
    // inside a transaction.
    PgConnection1->savepoint(sp);
    try {
        ExecRequete(sql);
    } catch (const pg::PgError &) {
        // Rolling back to a savepoint does not remove it, hence the release that follows.
        PgConnection1->rollbackToSavepoint(sp);
        PgConnection1->releaseSavepoint(sp);
        return false;
    }
    PgConnection1->releaseSavepoint(sp);
    return true;
}

void TDM::upgradeBlock()
{
    pg::PgConnection &c = *PgConnection1;
    c.begin();
    upgradeStarted = true;
    upgradeFailed = false;
    try {
        reloadsqlcode(AppDir + QLatin1String("sql-functions.sql"), resstr::DataModule::Msg_DefiningFunctions1);
        reloadsqlcode(AppDir + QLatin1String("upgradedb-tarsel.sql"), resstr::DataModule::msg_LoadingDBUpgradeCode);
        // A failure here does not stop the start: the remaining steps still run and are committed,
        // but configurationBlock will not record the version.
        if (!guardedCall(QStringLiteral("SELECT upgradedb()")))
            upgradeFailed = true;
        reloadsqlcode(AppDir + QLatin1String("upgradedb-annuaire.sql"),
                      resstr::DataModule::msg_LoadingDBUpgradeCodeForDirectory);
        ProgressInfo(resstr::DataModule::Msg_UpgradingDB);
        // Stricter than the calls around it: without the directory upgrade the whole transaction
        // is undone and the start ends.
        if (!guardedCall(QStringLiteral("SELECT upgradedb_annuaire()"))) {
            upgradeFailed = true;
            StartAborted = true;
            // Nothing of this start may stay; the session goes back to the login role.
            c.rollback();
            // The owner role was set before the transaction began, so the rollback alone does not
            // remove it.
            ExecRequete(QStringLiteral("RESET ROLE"));
            return;
        }
        reloadsqlcode(AppDir + QLatin1String("sql-functions2.sql"), resstr::DataModule::Msg_DefiningFunctions2);
        reloadsqlcode(AppDir + QLatin1String("brellaudittrail.sql"), resstr::DataModule::Msg_AuditTrail);
        if (!guardedCall(QStringLiteral("SELECT addaudittrailsupport()")))
            upgradeFailed = true;
        if (GetSettingBool(QStringLiteral("AUDIT_ACTIVE"))) {
            // Only tables without an audit trail are returned, so a start with nothing new to
            // audit makes no call.
            q.SQL = QStringLiteral("SELECT tablename FROM pg_tables WHERE schemaname=:schemaname "
                                   "EXCEPT SELECT auditedtable FROM audit.tableslist ");
            q.Open({{QStringLiteral("schemaname"), FirstSchema()}});
            QStringList tables;
            // The names are copied and q is closed before the first audit call, so no result is
            // held open while the tables are being changed.
            for (q.First(); !q.Eof(); q.Next())
                tables << q.FieldByName(QStringLiteral("tablename")).toString();
            q.Close();
            static const QStringList never{QStringLiteral("debug"), QStringLiteral("pays"),
                                           QStringLiteral("dynconditions"), QStringLiteral("dyncondfields"),
                                           QStringLiteral("sprd")};
            for (const QString &t : tables) {
                // Besides the fixed list, every table whose name begins with "tmp" stays
                // unaudited, for example "tmpsales".
                if (never.contains(t) || t.startsWith(QLatin1String("tmp")))
                    continue;
                qAlter.SQL = QStringLiteral("SELECT audit.audit_table(:tablename)");
                qAlter.ExecSQL({{QStringLiteral("tablename"), t}});
            }
        }
        // Back to the login role before the statements code is loaded. Being inside the
        // transaction, the change lasts only if the commit succeeds.
        qAlter.SQL = QStringLiteral("SET ROLE ") + pg::quoteIdent(PgUser);
        qAlter.ExecSQL();
        ReloadStatementsCode();
        c.commit();
    } catch (const std::exception &e) {
        // StartAborted is not set here: after the message DMCreate goes on to configurationBlock
        // with the database as it was before the upgrade.
        ui::ShowError(resstr::DataModule::err_Exception.format(tarsel::errorText(e)));
        // The rollback can itself fail, for instance when the connection is lost. That second
        // error is dropped because the first one has already been shown.
        try {
            c.rollback();
        } catch (const std::exception &) {
        }
        // Nothing was upgraded: the version must not be recorded.
        upgradeFailed = true;
        // The rollback undid the role changes made inside the transaction: back to the login role.
        try {
            ExecRequete(QStringLiteral("RESET ROLE"));
        } catch (const std::exception &) {
        }
    }
}

void TDM::configurationBlock()
{
    try {
        fCFG.Open();
        // Both flags are needed: the version is written only when the upgrade ran and none of its
        // calls failed.
        if (upgradeStarted && !upgradeFailed) {
            fCFG.Edit();
            fCFG.SetFieldValue(QStringLiteral("lastversiondbupdate"), ProgramVersion);
            fCFG.Post();
        }
        // Opens the configuration row again, so fCFG holds what the table contains after the post
        // above.
        OpenGlobalTables();
        // The grids' texts in the program's language, followed through language switches. The grid
        // has one kind of filter pop-up (the value list), so there is no pop-up mode to choose.
        ApplyGridTexts();
    } catch (const std::exception &e) {
        // The error is shown and the start goes on, possibly with some of the shared tables
        // closed.
        ui::ShowError(resstr::DataModule::err_Configuration.format(tarsel::errorText(e)));
    }
}

// ---------------------------------------------------------------------------------------------------
// Program block

TStartupResult RunStartup(const TStartupOptions &options)
{
    TStartupResult result;
    // These are globals, so they are reset for the case of a second start in the same process.
    StartAborted = false;
    ExitStatus = 0;
    try {
        if (options.showSplash) {
            FInfo = new TFInfo();
            FInfo->show();
            // The event loop is not running yet; without this call the splash window might not be
            // painted before the long steps begin.
            QCoreApplication::processEvents();
        }
        // Qt's own texts follow the interface language from the first box on (French until a stored
        // language switches it).
        InstallQtTranslations(InterfaceLanguage);
        DMGlyphs = new TDMGlyphs();
        DM = new TDM();
        try {
            DM->DMCreate(options.arguments);
        } catch (const std::exception &e) {
            // An error outside the guarded steps ends the routine; the program goes on.
            ui::ShowError(tarsel::errorText(e));
        }
        // Done even after an aborted start, so DMQ exists when the late modules are created.
        InitQuickQueries(DM->PgConnection1.get());
        if (options.createLateModules)
            options.createLateModules();
        // The main window is left out after an aborted start, while the late modules above are
        // created in either case.
        if (!StartAborted && options.createMainWindow) {
            FMain = new TFMain();
            FMain->showMaximized();
            result.mainWindowCreated = true;
        }
    } catch (...) {
        // The splash window is removed before the exception leaves. The modules already created
        // stay until FreeStartupModules.
        delete FInfo;
        FInfo = nullptr;
        throw;
    }
    delete FInfo;
    FInfo = nullptr;
    result.startAborted = StartAborted;
    // An aborted start must not look like a success to the calling process; an exit status already
    // set by another step is kept.
    if (StartAborted && ExitStatus == 0)
        ExitStatus = 1;
    result.exitStatus = ExitStatus;
    return result;
}

void FreeStartupModules()
{
    // The order matters: the window goes first, then DMQ, whose query points at the connection
    // owned by DM, then DM itself. Deleting a null pointer does nothing, so this also works after
    // a start that ended early.
    delete FMain;
    FMain = nullptr;
    delete DMQ;
    DMQ = nullptr;
    delete DM;
    DM = nullptr;
    delete DMGlyphs;
    DMGlyphs = nullptr;
}
