#pragma once
// Codes: registration of the code lists of titles and releases in table codes (without duplicates,
// with optional in-memory caches for bulk registration), the clean-up of duplicate code rows and the
// recomputation of the computed castings.
//
// Code list: "TYPE:code,TYPE:code" (at most 50 entries, backslash escapes a separator, reading stops
// at the first empty entry); an empty list is the single entry "T+A" with an empty code, which
// records the title and artist under which the title or release was seen.
//
// Same code: for titles, same title, type and code (the provider is stored, never compared); for
// releases, "UPC" and "REF" like titles, every other type also with the same provider.

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

namespace pg {
class PgConnection;
}
class TDM;

// One entry of a code list.
struct TCodeEntry
{
    QString codetype;
    QString code;
};
// The entries the registration reads from a code list (empty list: one "T+A" entry).
QList<TCodeEntry> ParseCodeList(const QString &codes);

class TCodes : public QObject
{
    Q_OBJECT
public:
    explicit TCodes(pg::PgConnection &connection, QObject *parent = nullptr);

    // Registers every entry for that title / release; returns the idcode of the first entry (found or
    // created), -1 when the first entry is empty. idimport below 1 is stored as null; titre and
    // artiste are cut to 200 characters, the signature (provider) to 10.
    int AddCodesForTitre(int idtitre, int idimport, const QString &signature, const QString &titre,
                         const QString &artiste, const QString &codes);
    int AddCodesForSupport(int idsupport, int idimport, const QString &signature, const QString &titre,
                           const QString &artiste, const QString &codes);

    // Fill the caches from table codes (the first row of a key wins) / empty them. A cache is in use
    // while it holds an entry; between Sync and Unsync the caller must be the only writer of codes.
    void SyncCodesForTitles();
    void UnsyncCodesForTitles();
    void SyncCodesForReleases();
    void UnsyncCodesForReleases();
    bool titlesCacheInUse() const { return !m_titles.isEmpty(); }
    bool releasesCacheInUse() const { return !m_releases.isEmpty(); }
    qsizetype titlesCacheSize() const { return m_titles.size(); }
    qsizetype releasesCacheSize() const { return m_releases.size(); }

    // Cache key: the parts kept apart, so a "|" inside a type or code cannot make two keys equal.
    struct Key
    {
        int id = 0;
        QString codetype;
        QString code;
        bool withProvider = false;
        QString provider;
        bool operator==(const Key &o) const
        {
            return id == o.id && codetype == o.codetype && code == o.code && withProvider == o.withProvider
                && provider == o.provider;
        }
    };
    // Whether a release code of that type is matched whatever its provider.
    static bool providerIgnored(const QString &codetype);

private:
    // Adds one parsed entry for a title or a release; gives its idcode, found or new.
    using EntryAdder = int (TCodes::*)(int id, const QVariant &idimport, const QString &sig, const QString &titre,
                                       const QString &artiste, const TCodeEntry &e);
    int addCodes(EntryAdder add, int id, int idimport, const QString &signature, const QString &titre,
                 const QString &artiste, const QString &codes);
    int insertCode(const QString &idColumn, int id, const QVariant &idimport, const QString &sig,
                   const QString &titre, const QString &artiste, const TCodeEntry &e);
    int addTitleEntry(int idtitre, const QVariant &idimport, const QString &sig, const QString &titre,
                      const QString &artiste, const TCodeEntry &e);
    int addReleaseEntry(int idsupport, const QVariant &idimport, const QString &sig, const QString &titre,
                        const QString &artiste, const TCodeEntry &e);

    pg::PgConnection &m_conn;
    QHash<Key, int> m_titles;
    QHash<Key, int> m_releases;
};

size_t qHash(const TCodes::Key &k, size_t seed = 0) noexcept;

// The code registry of a data module (created on first use, freed with it), on its connection.
TCodes &CodesOf(TDM &dm);

// Removes duplicate code rows (same title or release, type, provider, title, artist and code; the
// lowest idcode stays), then tells the user it is done.
void CleanupDuplicateCodes(pg::PgConnection &connection);

// Recomputes every computed casting of the database (nbtitres above 0; castings entered by hand,
// nbtitres null or 0, stay). idsupport does not restrict the work. Runs under a savepoint of the
// caller's transaction, or in a transaction of its own: on failure nothing is changed and the error
// goes to the caller. The audit trail is bypassed meanwhile.
void RecalculCastings(pg::PgConnection &connection, int idsupport = 0);
