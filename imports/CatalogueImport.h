#pragma once
// The catalogue run that writes: BeginCatalogueImport reads the titles, releases, links and codes
// once into the run's tables; the record steps find rows there and send SQL only to write. The code
// registration of the data module reaches this layer through ICodeRegistry (the windows bind it).

#include "imports/CatalogueSink.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QVariant>

#include <functional>

namespace pg {
class PgConnection;
}

// The code registration of titles and releases (the data module's, with its caches).
class ICodeRegistry
{
public:
    virtual ~ICodeRegistry() = default;
    virtual int AddCodesForTitre(int idtitre, int idimport, const QString &signature, const QString &titre,
                                 const QString &artiste, const QString &codes) = 0;
    virtual int AddCodesForSupport(int idsupport, int idimport, const QString &signature, const QString &titre,
                                   const QString &artiste, const QString &codes) = 0;
    virtual void SyncCodesForTitles() = 0;
    virtual void UnsyncCodesForTitles() = 0;
    virtual void SyncCodesForReleases() = 0;
    virtual void UnsyncCodesForReleases() = 0;
};

// "TYPE:code" with the separators of a code list escaped.
QString CodePair(const QString &codetype, const QString &code);

// Inserts the imports row of a run ("CATALOGUE", the subtype, the file name, today on the server);
// returns its idimport.
int InsertCatalogueImportRow(pg::PgConnection &connection, const QString &subtype, const QString &fileName);

class TCatalogueImport : public ICatalogueSink
{
public:
    TCatalogueImport(pg::PgConnection &connection, ICodeRegistry &codes);

    // Settings of the next run.
    void setFileName(const QString &fileName) { m_fileName = fileName; }
    void setUpdateMode(bool on) { m_update = on; }

    // Hooks of the window (all optional): buttons and caches while running, journal lines, the
    // counters notice, progress with message processing, the interruption flag.
    std::function<void(bool running)> onRunning;
    std::function<void(const QString &line)> onLog;
    std::function<void(const QString &title, const QString &text)> onNotice;
    std::function<void(int max)> onProgressMax;
    std::function<void(int position, int count)> onProgress;
    void interrupt() { m_interrupt = true; }

    // ICatalogueSink
    void BeginCatalogueImport(const QString &subtype) override;
    void EndCatalogueImport() override;
    void AbandonCatalogueImport(const QString &reason) noexcept override;
    int FindOrCreateRelease(const QString &signature, const QString &upc, const QString &upc2,
                            const QString &otherCode, const QString &name, const QString &artist,
                            const QString &label, const QString &ref, int trackCount) override;
    int FindOrCreateTitle(const QString &signature, const QString &isrc, const QString &isrc2, const QString &upc,
                          const QString &upc2, const QString &otherCode, const QString &title,
                          const QString &artist, const QString &label, const QString &version) override;
    void LinkReleaseAndTitle(int idsupport, int idtitre) override;
    void progressMax(int max) override;
    void progress(int position, int count) override;
    bool interrupted() const override { return m_interrupt; }
    void log(const QString &line) override;

    // The run's state (for the window and the tests).
    bool running() const { return m_running; }
    int idimport() const { return m_idimport; }
    int nbtnew() const { return m_nbtnew; }
    int nbtupd() const { return m_nbtupd; }
    int nbsnew() const { return m_nbsnew; }
    int nbsupd() const { return m_nbsupd; }
    // "Import terminé, titres : ..." with the counts so far.
    QString noticeText() const;

private:
    struct Release
    {
        QVariant nom, label, interprete, nbtitres;
    };
    struct Title
    {
        QVariant nom, interprete, version, label;
    };
    void load(const QString &subtype);
    void release() noexcept;
    void registerReleaseCodes(int idsupport, const QString &signature, const QString &upc, const QString &upc2,
                              const QString &ref, const QString &otherCode);
    void registerTitleCodes(int idtitre, const QString &signature, const QString &isrc, const QString &isrc2,
                            const QStringList &keys, const QString &otherCode);

    pg::PgConnection &m_conn;
    ICodeRegistry &m_codes;
    QString m_fileName;
    bool m_update = false;
    bool m_interrupt = false;
    bool m_running = false;
    bool m_synced = false;
    int m_idimport = 0;
    int m_nbtnew = 0, m_nbtupd = 0, m_nbsnew = 0, m_nbsupd = 0;
    QString m_otherCodeTypeS, m_otherCodeTypeT;
    // The in-memory code tables: vtCodesT, vtCodesS (keyed by type and code), vtCodesT2, vtCodesS2.
    QHash<QString, int> m_codesT, m_codesT2, m_codesS2;
    QHash<QString, int> m_codesS; // "TYPE\x1fcode"
    // The rows the run may find and complete, and the links.
    QHash<int, Release> m_releases;
    QHash<int, Title> m_titles;
    QSet<qint64> m_links;
};
