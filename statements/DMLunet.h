#pragma once
// The statement portal's data module: the list of the portal's realms (the spaces companies are attached
// to), whether the platform answered the last time, and the login hook that uses the stored credentials.

#include <QAbstractTableModel>
#include <QObject>
#include <QString>
#include <QVector>

#include <functional>

struct TRealm
{
    int idRealm = 0;
    QString Name;          // at most 100 characters
    bool issolo = false;   // a realm of a single beneficiary
};

// In-memory table of the realms, kept in the order of Name. Columns: idRealm, Name, issolo.
class TRealmsTable : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { colIdRealm = 0, colName = 1, colIsSolo = 2, colCount = 3 };
    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    int count() const { return rows_.size(); }
    const TRealm &at(int row) const { return rows_.at(row); }
    int indexOfId(int idRealm) const;      // -1 when absent
    const TRealm *findById(int idRealm) const;
    void append(TRealm realm);             // inserted at its place by Name
    void clear();

private:
    QVector<TRealm> rows_;
};

class TDMLunet : public QObject
{
    Q_OBJECT
public:
    // Sets DMLunet and refreshes the realms list; never raises.
    explicit TDMLunet(QObject *owner = nullptr);
    ~TDMLunet() override;

    TRealmsTable *vtRealms;   // also the list of the lookup editors (key idRealm, shown Name)
    TRealmsTable *dsRealms() const { return vtRealms; }

    // Logs in again and reloads the realms; errors are never shown nor raised.
    void RefreshRealmsList();
};

extern TDMLunet *DMLunet;
// True when the last realms request succeeded; false at start and after one that failed.
extern bool LunetReachable;

// The login hook installed at start as VL_OnGetBearer.
bool SetBearerCallback(bool ShowError);

// Where the login hook finds the credentials: the database login name, the settings table and the
// stored-password cipher. Defaults to PgUser, GetSetting and DecipherText; tests replace them.
struct TLunetCredentialSource
{
    std::function<QString()> loginName;
    std::function<QString(const QString &token)> getSetting;
    std::function<QString(const QString &stored)> decipher;
};
TLunetCredentialSource &LunetCredentialSource();
