#pragma once
// Loads a SELECT into grid chunks. The rows are read through a server cursor on a connection of the
// loader's own, on a thread of its own; each chunk is converted there and handed to the UI thread by
// a queued signal, so the window stays responsive while a million rows arrive.

#include "platform/grid/GridData.h"
#include "platform/pg/PgConnection.h"

#include <QObject>
#include <QThread>

#include <atomic>
#include <memory>

namespace grid {

// Column kinds of a result, from the columns' types.
std::vector<ColumnDef> columnDefsOf(const pg::PgResult &res);
// A result's rows as a chunk of those columns.
GridChunk chunkOf(const pg::PgResult &res, const std::vector<ColumnDef> &defs);

class GridPgLoader : public QObject
{
    Q_OBJECT
public:
    explicit GridPgLoader(QObject *parent = nullptr);
    ~GridPgLoader() override; // cancels and waits

    // Starts reading sql on conn (opened here when closed; owned by the loader until it ends).
    void start(std::unique_ptr<pg::PgConnection> conn, const QString &sql, const pg::PgParams &params,
               int chunkRows = 5000);
    // Stops a running load: the statement is cancelled; no further chunk is delivered.
    void cancel();
    bool isRunning() const;
    // Waits for the thread (tests, benchmarks; the UI waits through the signals instead).
    void wait();

    // Reads sql on conn on the calling thread, calling onChunk for each chunk (the synchronous form).
    static qint64 loadNow(pg::PgConnection &conn, const QString &sql, const pg::PgParams &params, int chunkRows,
                          const std::function<void(const std::vector<ColumnDef> &, const GridChunk &)> &onChunk);

Q_SIGNALS:
    void columnsReady(const std::vector<grid::ColumnDef> &defs);
    void chunkReady(const grid::GridChunk &chunk);
    void finished(qint64 rows);
    void failed(const QString &message);

private:
    std::unique_ptr<QThread> m_thread;
    std::shared_ptr<std::atomic<bool>> m_stop;
    std::shared_ptr<pg::PgConnection> m_conn;
    quint64 m_generation = 0;
};

} // namespace grid
