/*
 * Reads and writes the rows of table "settings" and derives a workstation identifier from the size
 * of the home file system. The table functions share DM's qAlter query, so each takes what it
 * needs and closes the result before returning. A caller must therefore not hold a result of its
 * own open on qAlter across a call here.
 */
#include "foundation/Settings.h"

#include "foundation/DataModule.h"

#include <QDir>
#include <QStorageInfo>

// Turns a missing data module into an exception, so the functions below can use the reference
// without a null test.
static TDM &dm()
{
    if (!DM)
        throw EDataModuleError(QStringLiteral("Data module not created"));
    return *DM;
}

bool SettingExists(const QString &token)
{
    TPgQuery &q = dm().qAlter;
    q.SQL = QStringLiteral("SELECT COUNT(*) cnt FROM settings WHERE LOWER(token)=LOWER(:token)");
    q.Open({{QStringLiteral("token"), token}});
    const bool found = q.FieldByName(QStringLiteral("cnt")).toLongLong() > 0;
    q.Close();
    return found;
}

QString GetSetting(const QString &token)
{
    TPgQuery &q = dm().qAlter;
    q.SQL = QStringLiteral("SELECT value FROM settings WHERE LOWER(token)=LOWER(:token)");
    q.Open({{QStringLiteral("token"), token}});
    const QString value = q.Eof() ? QString() : q.FieldByName(QStringLiteral("value")).toString();
    q.Close();
    return value;
}

void SetSetting(const QString &token, const QString &value)
{
    TPgQuery &q = dm().qAlter;
    q.SQL = QStringLiteral("SELECT value FROM settings WHERE LOWER(token)=LOWER(:token)");
    q.Open({{QStringLiteral("token"), token}});
    // Rows are counted, not values, so a row with a null value is updated rather than inserted a
    // second time.
    const bool exists = q.RecordCount() > 0;
    q.Close();
    q.SQL = exists ? QStringLiteral("UPDATE settings SET value=:value WHERE LOWER(token)=LOWER(:token)")
                   : QStringLiteral("INSERT INTO settings (token,value) VALUES (:token,:value)");
    q.ExecSQL({{QStringLiteral("token"), token}, {QStringLiteral("value"), value}});
}

bool GetSettingBool(const QString &token)
{
    const QString v = GetSetting(token).toUpper();
    return v == QLatin1String("1") || v == QLatin1String("OUI") || v == QLatin1String("YES")
        || v == QLatin1String("TRUE");
}

QString WorkstationId()
{
    QStorageInfo storage(QDir::homePath());
    qint64 total = -1;
    if (storage.isValid() && storage.isReady())
        total = storage.bytesTotal();
    // The cast turns -1 into sixteen F digits. A size of 1 TiB (2^40) gives "0000010000000000",
    // padded with zeros on the left.
    return QStringLiteral("%1").arg(quint64(total), 16, 16, QLatin1Char('0')).toUpper();
}
