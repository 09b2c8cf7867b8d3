/*
 * Keeps the portal's realms in a sorted in-memory table and supplies the hook that logs in to the
 * portal. RefreshRealmsList calls the hook in VL_OnGetBearer, requests the realms, and appends
 * each JSON element to vtRealms, noting in LunetReachable how the request went. SetBearerCallback
 * is written to be that hook: it takes the login, email and password from LunetCredentialSource
 * and hands them to GetBearer. The hook has to be installed before TDMLunet is built, or the
 * refresh in its constructor finds no login and leaves the list empty.
 */
#include "statements/DMLunet.h"

#include "foundation/Cipher.h"
#include "foundation/Globals.h"
#include "foundation/Settings.h"
#include "platform/error/Error.h"
#include "platform/messages/Messages.h"
#include "statements/WebPlatform.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

TDMLunet *DMLunet = nullptr;
bool LunetReachable = false;

// ---- realms table

int TRealmsTable::rowCount(const QModelIndex &parent) const
{
    // The table is flat: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : rows_.size();
}

int TRealmsTable::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : colCount;
}

QVariant TRealmsTable::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rows_.size())
        return {};
    const TRealm &r = rows_.at(index.row());
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        switch (index.column()) {
        case colIdRealm: return r.idRealm;
        case colName: return r.Name;
        case colIsSolo: return r.issolo;
        }
    }
    if (role == Qt::UserRole)   // the lookup key, whatever the column
        return r.idRealm;
    return {};
}

QVariant TRealmsTable::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case colIdRealm: return QStringLiteral("idRealm");
    case colName: return QStringLiteral("Name");
    case colIsSolo: return QStringLiteral("issolo");
    }
    return {};
}

int TRealmsTable::indexOfId(int idRealm) const
{
    for (int i = 0; i < rows_.size(); ++i)
        if (rows_.at(i).idRealm == idRealm)
            return i;
    return -1;
}

// The pointer leads into rows_, so it must not be kept across an append or a clear.
const TRealm *TRealmsTable::findById(int idRealm) const
{
    const int i = indexOfId(idRealm);
    return i < 0 ? nullptr : &rows_.at(i);
}

void TRealmsTable::append(TRealm realm)
{
    // Cut before the search, so the place is found with the name as it will be stored.
    realm.Name.truncate(100);
    // Case is ignored first and only breaks ties, which gives a fixed order: Alpha, alpha, Beta.
    auto before = [](const TRealm &a, const TRealm &b) {
        const int c = QString::compare(a.Name, b.Name, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a.Name < b.Name;
    };
    // upper_bound places a realm after those with an identical name, so they stay in order of
    // arrival. The row must be known before beginInsertRows, which tells the views about the
    // insertion ahead of the change.
    const auto it = std::upper_bound(rows_.begin(), rows_.end(), realm, before);
    const int row = int(it - rows_.begin());
    beginInsertRows(QModelIndex(), row, row);
    rows_.insert(row, realm);
    endInsertRows();
}

void TRealmsTable::clear()
{
    beginResetModel();
    rows_.clear();
    endResetModel();
}

// ---- data module

TDMLunet::TDMLunet(QObject *owner) : QObject(owner), vtRealms(new TRealmsTable(this))
{
    DMLunet = this;
    try {
        RefreshRealmsList();
    } catch (...) {
        // The portal being away must never stop the program from starting.
    }
}

TDMLunet::~TDMLunet()
{
    // Another instance may have taken over the global since; it is then left alone.
    if (DMLunet == this)
        DMLunet = nullptr;
}

namespace {

// Accepts the id as a number or as text: 12 and " 12 " both give 12. Anything else, a fraction or
// a missing value included, gives 0.
int realmId(const QJsonValue &v)
{
    if (v.isDouble())
        return v.toInt();
    bool ok = false;
    const int n = v.toString().trimmed().toInt(&ok);
    return ok ? n : 0;
}

bool isSolo(const QJsonObject &element)
{
    const QJsonValue price = element.value(QStringLiteral("pricetag"));
    if (price.isUndefined() || price.isNull())
        return false;
    // The text null, in any case, counts as no price like a real JSON null. Any other value makes
    // the realm solo, even 0 or an empty string.
    return !(price.isString() && price.toString().compare(QLatin1String("null"), Qt::CaseInsensitive) == 0);
}

}  // namespace

void TDMLunet::RefreshRealmsList()
{
    bool loggedIn = false;
    try {
        // false asks the hook to show no error; a hook that is not installed or that throws counts
        // as not logged in.
        loggedIn = VL_OnGetBearer && VL_OnGetBearer(false);
    } catch (...) {
        loggedIn = false;
    }
    // The list and LunetReachable keep what an earlier refresh left.
    if (!loggedIn)
        return;

    // Cleared only after a login; from here on a failed request leaves an empty list.
    vtRealms->clear();
    try {
        const QString answer = VL_GetRealms();
        // Set as soon as the request returns; an object without a data array, or an exception
        // further on, sets it back to false.
        LunetReachable = true;
        const QJsonDocument doc = QJsonDocument::fromJson(answer.toUtf8());
        if (!doc.isObject())
            return;
        const QJsonValue data = doc.object().value(QStringLiteral("data"));
        if (!data.isArray()) {
            LunetReachable = false;
            return;
        }
        for (const QJsonValue &v : data.toArray()) {
            const QJsonObject e = v.toObject();
            TRealm realm;
            realm.idRealm = realmId(e.value(QStringLiteral("idrealm")));
            realm.Name = webplatform::stripQuotes(e.value(QStringLiteral("name")).toString()).trimmed();
            realm.issolo = isSolo(e);
            vtRealms->append(realm);
        }
    } catch (...) {
        LunetReachable = false;
    }
}

// ---- login hook

TLunetCredentialSource &LunetCredentialSource()
{
    // Built on first use and returned by reference, so a replaced function applies to later
    // logins. PgUser is read at each call, not when the source is built.
    static TLunetCredentialSource source{
        [] { return PgUser; },
        [](const QString &token) { return GetSetting(token); },
        [](const QString &stored) { return DecipherText(stored); },
    };
    return source;
}

bool SetBearerCallback(bool ShowError)
{
    webplatform::applyOverrides();
    try {
        const TLunetCredentialSource &src = LunetCredentialSource();
        const QString login = src.loginName ? src.loginName() : QString();
        // The keys begin with the database login, so each login has its own portal credentials.
        const QString prefix = QStringLiteral("%1.%2").arg(login, QStringLiteral("VelorinAPI"));
        const QString email = src.getSetting ? src.getSetting(prefix + QStringLiteral(".email")) : QString();
        const QString stored = src.getSetting ? src.getSetting(prefix + QStringLiteral(".password")) : QString();
        // Thrown to reach the handler below, which shows it only when ShowError is set and adds
        // the hint about the configuration.
        if (email.trimmed().isEmpty() || stored.isEmpty())
            throw EWebPlatformError(QStringLiteral("Aucun identifiant de la plateforme n'est enregistré pour %1.").arg(login));
        const QString password = src.decipher ? src.decipher(stored) : stored;
        if (GetBearer(email.trimmed(), password))
            return true;
        // GetBearer refused without throwing; the reason is in VL_LastError.
        if (ShowError)
            ui::ShowError(QStringLiteral("Définition du bearer Lunet impossible: %1").arg(VL_LastError));
        return false;
    } catch (const std::exception &e) {
        if (ShowError)
            ui::ShowError(tarsel::errorText(e) + QStringLiteral("\r\nAvez-vous défini votre email + mot de passe dans la configuration / APIs ?"));
        return false;
    } catch (...) {
        if (ShowError)
            ui::ShowError(QStringLiteral("Erreur inconnue\r\nAvez-vous défini votre email + mot de passe dans la configuration / APIs ?"));
        return false;
    }
}
