#pragma once
// One PostgreSQL connection. A connection is used by one thread at a time; cancel() may be called from
// any thread. Settings are structured values handed to libpq as keyword/value pairs, never a conninfo
// text built from user input. The password is never logged, shown or put in an error message.

#include "platform/pg/PgError.h"
#include "platform/pg/PgParams.h"
#include "platform/pg/PgResult.h"

#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <mutex>
#include <thread>

struct pg_conn;
struct pg_cancel;

namespace pg {

enum class SslMode { Default, Disable, Allow, Prefer, Require, VerifyCa, VerifyFull };

struct PgSettings
{
    QString host = QStringLiteral("localhost"); // name, address, or a socket folder (starting with "/")
    int port = 5432;
    QString database;
    QString user;
    QString password;
    SslMode sslMode = SslMode::Default;
    QString sslCert;      // client certificate file
    QString sslKey;       // its private key file
    QString sslKeyPassword;
    QString sslRootCert;  // CA certificate file
    QString sslCrl;       // revocation list file; empty: none checked
    QString applicationName;
    int connectTimeout = 15; // seconds
    // Schema search list ("tarsel,public") set on every connection and reconnection; empty: server's.
    QString searchPath;

    // For tests and tools that receive a libpq conninfo from their environment (not from user input).
    static PgSettings fromConninfo(const QString &conninfo);
    // "user@host:port/db", without the password, for messages.
    QString describe() const;
};

struct PgNotice
{
    QString severity; // "NOTICE", "WARNING", "INFO", "LOG", "DEBUG" (not localised)
    QString sqlState;
    QString message;
    QString detail;
    QString hint;
};

class PgConnection
{
public:
    // reconnected: false for open() by the caller, true for the layer's own reconnection and reconnect().
    using AfterConnectHook = std::function<void(PgConnection &, bool reconnected)>;
    using NoticeHandler = std::function<void(const PgNotice &)>;
    using ReconnectHandler = std::function<void()>;

    PgConnection();
    explicit PgConnection(const PgSettings &settings);
    ~PgConnection();
    PgConnection(const PgConnection &) = delete;
    PgConnection &operator=(const PgConnection &) = delete;

    const PgSettings &settings() const { return m_settings; }
    void setSettings(const PgSettings &settings); // used at the next open()

    // Runs after every connection (open, reconnect, automatic reconnection), after the search path is
    // set; an exception from it fails the connection. Kept by clone().
    void setAfterConnect(AfterConnectHook hook) { m_afterConnect = std::move(hook); }
    // Called after an automatic reconnection (a lost connection found by a statement), once per
    // reconnection, after the after-connect hook.
    void setReconnectHandler(ReconnectHandler handler) { m_onReconnect = std::move(handler); }
    // Server notices (RAISE NOTICE...), delivered on the thread running the statement.
    void setNoticeHandler(NoticeHandler handler);

    // Changes the search path now (when open) and on every later connection.
    void setSearchPath(const QString &searchPath);

    void open();      // throws PgError(Connection) with libpq's message
    void close();
    void reconnect(); // close and open again; the hook runs with reconnected = true
    bool isOpen() const;

    // A new, closed connection with the same settings and after-connect hook (not the notice or
    // reconnect handlers): for background work that needs a connection of its own.
    std::unique_ptr<PgConnection> clone() const;

    // Runs one statement (several ';'-separated ones when there is no parameter). A lost connection
    // outside a transaction is reconnected once; the statement is retried only when the server
    // certainly did not run it. Throws PgError.
    PgResult exec(const QString &sql, const PgParams &params = PgParams());
    PgResult exec(const QString &sql, const QStringList &names, const QVariantList &values)
    {
        return exec(sql, PgParams(names, values));
    }
    // The text as it is (no parameters, no macros, ';'-separated statements allowed): scripts and
    // statements built by the program itself.
    PgResult execRaw(const QString &sql);
    // First column of the first row; an invalid QVariant when there is no row or it is NULL.
    QVariant selectValue(const QString &sql, const PgParams &params = PgParams());

    // Reads a SELECT in chunks of at most chunkRows rows through a server cursor (inside the open
    // transaction, or in one of its own). onChunk returns false to stop. Returns the rows delivered.
    qint64 stream(const QString &sql, const PgParams &params, int chunkRows,
                  const std::function<bool(const PgResult &chunk)> &onChunk);

    // Asks the server to stop the statement running on this connection. Thread-safe; a statement
    // stopped so fails with PgError::isCancelled().
    void cancel();

    // Transactions. begin() inside an open transaction is refused: use savepoints or PgTransaction.
    void begin();
    void commit();
    void rollback(); // also ends a transaction whose connection was lost
    void savepoint(const QString &name);
    void releaseSavepoint(const QString &name);
    void rollbackToSavepoint(const QString &name);
    bool inTransaction() const; // the server's view (open or failed transaction)

    // Helpers.
    QString quoteIdent(const QString &identifier) const; // PQescapeIdentifier
    QString quoteLiteral(const QString &text) const;     // PQescapeLiteral
    int serverVersion() const;                            // 150020 for 15.20; 0 when closed
    bool isSuperUser() const;                             // from the server's is_superuser report
    // A setting the server reports at connection ("server_version", "server_encoding"...); empty when
    // closed or not reported.
    QString parameterStatus(const QString &name) const;
    QString currentUser();

    pg_conn *raw() const { return m_conn; }

    // Used by PgCopyIn and the script runner: fails unless the connection is usable, reconnecting
    // first when it was lost outside a transaction.
    void ensureUsable(const QString &sql);
    // Turns a failed libpq result (or its absence) into a PgError; takes ownership of res.
    [[noreturn]] void throwResultError(pg_result *res, const QString &sql);

private:
    void connectNow(bool reconnected);
    void disconnectNow();
    void reconnectAfterLoss();
    PgResult execOnce(const PgBoundStatement &st, bool simple, const QString &sql);
    PgResult execBound(const PgBoundStatement &st, bool simple, const QString &sql);
    PgResult checkResult(pg_result *res, const QString &sql);

    PgSettings m_settings;
    AfterConnectHook m_afterConnect;
    ReconnectHandler m_onReconnect;
    NoticeHandler m_onNotice;
    pg_conn *m_conn = nullptr;
    std::mutex m_cancelMutex;
    pg_cancel *m_cancel = nullptr;
    bool m_wantOpen = false;          // opened by the caller and not closed since
    bool m_txOpen = false;            // a transaction was open after the last statement
    bool m_lostInTransaction = false; // lost inside a transaction: refused until rollback()
    int m_cursorCounter = 0;
    // PgExclusiveUse: the holder's name, its thread, and whether it is away (processing events).
    QString m_exclusiveHolder;
    std::thread::id m_exclusiveThread;
    int m_exclusiveAway = 0;
    friend void noticeReceiver(void *arg, const pg_result *res);
    friend class PgExclusiveUse;
};

// Scope of a run that must have the connection to itself (a COPY, a transaction that another window's
// statement must not land in): while it lives, statements from another thread are refused, and so are
// the statements sent while the holder is away(), that is while it lets the window process events.
// Refusals are PgError(Usage) naming the holder; nothing is sent.
class PgExclusiveUse
{
public:
    // holder: what holds the connection, for the refusal ("l'import de ventes"). Refused when another
    // scope already holds it.
    PgExclusiveUse(PgConnection &connection, const QString &holder);
    ~PgExclusiveUse();
    PgExclusiveUse(const PgExclusiveUse &) = delete;
    PgExclusiveUse &operator=(const PgExclusiveUse &) = delete;

    // Runs work (the holder's progress report) with the connection refusing every statement.
    template <class F> decltype(auto) away(F &&work)
    {
        struct Away
        {
            int &n;
            explicit Away(int &count) : n(count) { ++n; }
            ~Away() { --n; }
        } scope(m_conn.m_exclusiveAway);
        return work();
    }

private:
    PgConnection &m_conn;
};

// Identifier quoting without a connection (same output as PQescapeIdentifier for UTF-8 text).
QString quoteIdent(const QString &identifier);

// Scope guard: BEGIN (or a savepoint when a transaction is already open); commit() ends it; leaving
// the scope without commit() (an exception, an early return) rolls it back.
class PgTransaction
{
public:
    explicit PgTransaction(PgConnection &connection);
    ~PgTransaction();
    PgTransaction(const PgTransaction &) = delete;
    PgTransaction &operator=(const PgTransaction &) = delete;

    void commit();
    void rollback();
    bool isSavepoint() const { return !m_savepoint.isEmpty(); }

private:
    PgConnection &m_conn;
    QString m_savepoint;
    bool m_done = false;
};

} // namespace pg
