#pragma once
// What a catalogue reader hands its rows to: the start and end of a run, the three record steps,
// progress and interruption. The readers (CatalogueReaders.h) know nothing of the database; the run
// that writes (CatalogueImport.h) and the tests' recording sink implement this.

#include <QString>

class ICatalogueSink
{
public:
    virtual ~ICatalogueSink() = default;

    // BeginCatalogueImport: a new run of that subtype ("BELIEVE", "IDOL", "UNIVERSAL").
    virtual void BeginCatalogueImport(const QString &subtype) = 0;
    // EndCatalogueImport: the normal end (also after an interruption).
    virtual void EndCatalogueImport() = 0;
    // A run left by an error: whatever Begin took is given back (caches, buttons), the counts so far
    // go to the journal. Must not throw.
    virtual void AbandonCatalogueImport(const QString &reason) noexcept = 0;

    // trackCount: -1 when the reader has none to give.
    virtual int FindOrCreateRelease(const QString &signature, const QString &upc, const QString &upc2,
                                    const QString &otherCode, const QString &name, const QString &artist,
                                    const QString &label, const QString &ref, int trackCount) = 0;
    virtual int FindOrCreateTitle(const QString &signature, const QString &isrc, const QString &isrc2,
                                  const QString &upc, const QString &upc2, const QString &otherCode,
                                  const QString &title, const QString &artist, const QString &label,
                                  const QString &version) = 0;
    virtual void LinkReleaseAndTitle(int idsupport, int idtitre) = 0;

    // Progress: the bar's maximum, then its position and the counter text; the interface processes
    // its pending messages in progress(), so interrupted() may change there.
    virtual void progressMax(int max) = 0;
    virtual void progress(int position, int count) = 0;
    virtual bool interrupted() const = 0;
    // A journal line (the window's memo).
    virtual void log(const QString &line) = 0;
};

// Begin on construction; end() is the normal end; leaving the scope otherwise (an exception) abandons
// the run, so the run's resources never outlive it.
class TCatalogueRunScope
{
public:
    TCatalogueRunScope(ICatalogueSink &sink, const QString &subtype) : m_sink(sink)
    {
        m_sink.BeginCatalogueImport(subtype);
    }
    ~TCatalogueRunScope()
    {
        if (!m_done)
            m_sink.AbandonCatalogueImport(m_reason);
    }
    TCatalogueRunScope(const TCatalogueRunScope &) = delete;
    TCatalogueRunScope &operator=(const TCatalogueRunScope &) = delete;

    void end()
    {
        m_done = true;
        m_sink.EndCatalogueImport();
    }
    // The error's text, journalled if the run is abandoned.
    void setReason(const QString &reason) { m_reason = reason; }

private:
    ICatalogueSink &m_sink;
    bool m_done = false;
    QString m_reason;
};
