/*
 * Runs SQL over one libpq connection and restores that connection when it drops. exec(), execRaw()
 * and stream() meet in execBound(), which calls ensureUsable(), then execOnce(), whose result
 * becomes a PgResult or a PgError in checkResult(). m_txOpen and m_lostInTransaction decide
 * whether a loss is repaired by reconnecting or reported until rollback(). connectNow() installs
 * the PGconn with its cancel handle, and disconnectNow() frees both. PgTransaction and
 * PgExclusiveUse are scopes on top: the first pairs BEGIN or SAVEPOINT with its end, the second
 * sets the fields that make ensureUsable() refuse other callers.
 */
#include "platform/pg/PgConnection.h"

#include <libpq-fe.h>

#include <atomic>
#include <vector>

namespace pg {

namespace {

QString trimmedMessage(const char *text)
{
    return QString::fromUtf8(text ? text : "").trimmed();
}

// A null result and an absent field both give an empty string, so callers test isEmpty() and need
// no check of res.
QString field(const PGresult *res, int code)
{
    const char *v = res ? PQresultErrorField(res, code) : nullptr;
    return v ? QString::fromUtf8(v) : QString();
}

// Default gives nullptr, on which connectNow() leaves sslmode out and libpq applies its own
// default.
const char *sslModeName(SslMode mode)
{
    switch (mode) {
    case SslMode::Disable: return "disable";
    case SslMode::Allow: return "allow";
    case SslMode::Prefer: return "prefer";
    case SslMode::Require: return "require";
    case SslMode::VerifyCa: return "verify-ca";
    case SslMode::VerifyFull: return "verify-full";
    case SslMode::Default: break;
    }
    return nullptr;
}

// The match is exact and case-sensitive; a name outside the table gives Default.
SslMode sslModeFromName(const QString &name)
{
    static const std::pair<const char *, SslMode> modes[] = {
        {"disable", SslMode::Disable}, {"allow", SslMode::Allow},         {"prefer", SslMode::Prefer},
        {"require", SslMode::Require}, {"verify-ca", SslMode::VerifyCa}, {"verify-full", SslMode::VerifyFull}};
    for (const auto &[n, m] : modes)
        if (name == QLatin1String(n))
            return m;
    return SslMode::Default;
}

// Shared by all connections, which may run on different threads, hence atomic. It keeps the
// savepoint names of nested PgTransaction scopes distinct.
std::atomic<int> g_savepointCounter{0};

// The refusal of a statement while a PgExclusiveUse holds the connection.
PgError busyError(const QString &holder, const QString &sql)
{
    return PgError(PgError::Kind::Usage,
                   QStringLiteral("La connexion est occupée par %1 : réessayez quand il sera terminé").arg(holder), sql);
}

} // namespace

// libpq calls this from inside the call that reads the server's answer. arg is the PgConnection
// that connectNow() registered, and the texts are copied into n because res belongs to libpq.
void noticeReceiver(void *arg, const pg_result *res)
{
    auto *self = static_cast<PgConnection *>(arg);
    if (!self || !self->m_onNotice)
        return;
    PgNotice n;
    // Older servers do not send the untranslated severity; the localised one then stands in.
    n.severity = field(res, PG_DIAG_SEVERITY_NONLOCALIZED);
    if (n.severity.isEmpty())
        n.severity = field(res, PG_DIAG_SEVERITY);
    n.sqlState = field(res, PG_DIAG_SQLSTATE);
    n.message = field(res, PG_DIAG_MESSAGE_PRIMARY);
    n.detail = field(res, PG_DIAG_MESSAGE_DETAIL);
    n.hint = field(res, PG_DIAG_MESSAGE_HINT);
    try {
        self->m_onNotice(n);
    } catch (...) {
        // An exception cannot cross libpq; a failing observer must not break the statement.
    }
}

// Only the options named in the text overwrite a field: "dbname=shop" sets database to shop,
// leaves port at 5432 and, because of the clear() below, leaves host empty. Keywords outside the
// chain are ignored.
PgSettings PgSettings::fromConninfo(const QString &conninfo)
{
    PgSettings s;
    s.host.clear(); // without a host, libpq's own default (the local socket)
    char *err = nullptr;
    PQconninfoOption *opts = PQconninfoParse(conninfo.toUtf8().constData(), &err);
    if (!opts) {
        const QString msg = trimmedMessage(err);
        // libpq allocated err, so it is freed here, after its text has been copied into msg.
        PQfreemem(err);
        throw PgError(PgError::Kind::Usage, QStringLiteral("Paramètres de connexion illisibles : %1").arg(msg));
    }
    // The array ends with an entry whose keyword is null; options that the text did not mention
    // have a null val.
    for (PQconninfoOption *o = opts; o->keyword; ++o) {
        if (!o->val)
            continue;
        const QString key = QString::fromLatin1(o->keyword);
        const QString val = QString::fromUtf8(o->val);
        if (key == QLatin1String("host")) s.host = val;
        else if (key == QLatin1String("port")) s.port = val.toInt();
        else if (key == QLatin1String("dbname")) s.database = val;
        else if (key == QLatin1String("user")) s.user = val;
        else if (key == QLatin1String("password")) s.password = val;
        else if (key == QLatin1String("sslmode")) s.sslMode = sslModeFromName(val);
        else if (key == QLatin1String("sslcert")) s.sslCert = val;
        else if (key == QLatin1String("sslkey")) s.sslKey = val;
        else if (key == QLatin1String("sslpassword")) s.sslKeyPassword = val;
        else if (key == QLatin1String("sslrootcert")) s.sslRootCert = val;
        else if (key == QLatin1String("sslcrl")) s.sslCrl = val;
        else if (key == QLatin1String("application_name")) s.applicationName = val;
        else if (key == QLatin1String("connect_timeout")) s.connectTimeout = val.toInt();
    }
    PQconninfoFree(opts);
    return s;
}

QString PgSettings::describe() const
{
    return QStringLiteral("%1@%2:%3/%4").arg(user, host).arg(port).arg(database);
}

PgConnection::PgConnection() = default;

PgConnection::PgConnection(const PgSettings &settings) : m_settings(settings) {}

PgConnection::~PgConnection() { disconnectNow(); }

void PgConnection::setSettings(const PgSettings &settings) { m_settings = settings; }

void PgConnection::setNoticeHandler(NoticeHandler handler) { m_onNotice = std::move(handler); }

void PgConnection::setSearchPath(const QString &searchPath)
{
    // Stored before the exec() below, so that if this exec() finds the connection lost, the
    // reconnection already applies the new path.
    m_settings.searchPath = searchPath;
    // An empty path leaves the open session as it is and takes effect at the next connection. The
    // false argument of set_config makes the setting last for the session instead of the current
    // transaction.
    if (isOpen() && !searchPath.isEmpty())
        exec(QStringLiteral("select pg_catalog.set_config('search_path', :path, false)"),
             PgParams{{QStringLiteral("path"), searchPath}});
}

// m_wantOpen is set before connecting, so after a failed attempt the next statement tries again
// through ensureUsable() instead of being told that the connection is not open.
void PgConnection::open()
{
    disconnectNow();
    m_wantOpen = true;
    connectNow(false);
}

// Clearing m_wantOpen is what keeps a later statement from reopening the connection by itself.
void PgConnection::close()
{
    m_wantOpen = false;
    disconnectNow();
}

// The after-connect hook is told of a reconnection, but m_onReconnect is not called: that handler
// belongs to reconnectAfterLoss().
void PgConnection::reconnect()
{
    disconnectNow();
    m_wantOpen = true;
    connectNow(true);
}

bool PgConnection::isOpen() const { return m_conn && PQstatus(m_conn) == CONNECTION_OK; }

std::unique_ptr<PgConnection> PgConnection::clone() const
{
    auto c = std::make_unique<PgConnection>(m_settings);
    c->m_afterConnect = m_afterConnect;
    return c;
}

// Callers run disconnectNow() first, since m_conn and m_cancel are overwritten here without being
// freed. On return the search path is set and the hook has run; on an exception no connection is
// kept.
void PgConnection::connectNow(bool reconnected)
{
    const PgSettings &s = m_settings;
    // These own the bytes that k and v point to, so they must outlive the call to
    // PQconnectdbParams().
    std::vector<QByteArray> keys, vals;
    // An empty value is left out rather than sent, which lets libpq use its own default. A port of
    // 0, for example, becomes an empty string and no port key is passed.
    auto add = [&](const char *key, const QString &value) {
        if (!value.isEmpty()) {
            keys.emplace_back(key);
            vals.push_back(value.toUtf8());
        }
    };
    add("host", s.host);
    add("port", s.port > 0 ? QString::number(s.port) : QString());
    add("dbname", s.database);
    add("user", s.user);
    add("password", s.password);
    if (const char *mode = sslModeName(s.sslMode))
        add("sslmode", QString::fromLatin1(mode));
    add("sslcert", s.sslCert);
    add("sslkey", s.sslKey);
    add("sslpassword", s.sslKeyPassword);
    add("sslrootcert", s.sslRootCert);
    add("sslcrl", s.sslCrl);
    add("application_name", s.applicationName);
    add("client_encoding", QStringLiteral("UTF8"));
    add("connect_timeout", s.connectTimeout > 0 ? QString::number(s.connectTimeout) : QString());
    // Dates and times are read back in ISO form whatever the server's default.
    add("options", QStringLiteral("-c DateStyle=ISO"));

    std::vector<const char *> k, v;
    for (size_t i = 0; i < keys.size(); ++i) {
        k.push_back(keys[i].constData());
        v.push_back(vals[i].constData());
    }
    // libpq has no count argument: it stops at the null keyword.
    k.push_back(nullptr);
    v.push_back(nullptr);

    // expand_dbname = 0: a database name is never read as a conninfo text.
    PGconn *conn = PQconnectdbParams(k.data(), v.data(), 0);
    if (!conn)
        throw PgError(PgError::Kind::Connection, QStringLiteral("Mémoire insuffisante"));
    // A failed attempt still returns an object, which holds the message. The text must be copied
    // before PQfinish() frees it.
    if (PQstatus(conn) != CONNECTION_OK) {
        PgError e(PgError::Kind::Connection, trimmedMessage(PQerrorMessage(conn)));
        PQfinish(conn);
        throw e;
    }
    // The raw this stays valid as long as conn does: the class cannot be copied, and its
    // destructor closes the connection.
    PQsetNoticeReceiver(conn, noticeReceiver, this);
    // Must be set before the exec() and the hook below: both pass through ensureUsable(), which
    // would start another reconnection if it found m_conn null.
    m_conn = conn;
    {
        // cancel() may read m_cancel from another thread at this moment.
        std::lock_guard<std::mutex> lock(m_cancelMutex);
        m_cancel = PQgetCancel(conn);
    }
    m_lostInTransaction = false;
    m_txOpen = false;
    try {
        if (!s.searchPath.isEmpty())
            exec(QStringLiteral("select pg_catalog.set_config('search_path', :path, false)"),
                 PgParams{{QStringLiteral("path"), s.searchPath}});
        if (m_afterConnect)
            m_afterConnect(*this, reconnected);
    } catch (...) {
        // A session without its search path or with a failed hook must not stay in use, so it is
        // closed before the error goes on.
        disconnectNow();
        throw;
    }
}

// Can be called on a closed connection, where it does nothing but reset the flags. Clearing
// m_lostInTransaction means that open(), close() and reconnect() also end the state left by a lost
// transaction.
void PgConnection::disconnectNow()
{
    {
        // Under the lock, cancel() sees either a live handle or null. The mutex protects m_cancel
        // alone, not m_conn.
        std::lock_guard<std::mutex> lock(m_cancelMutex);
        if (m_cancel)
            PQfreeCancel(m_cancel);
        m_cancel = nullptr;
    }
    if (m_conn)
        PQfinish(m_conn);
    m_conn = nullptr;
    m_lostInTransaction = false;
    m_txOpen = false;
}

// The new session has none of the old one's temporary tables or session settings, apart from what
// connectNow() and its hook set up. If connecting fails, the handler is not called, m_conn stays
// null and the next statement tries again.
void PgConnection::reconnectAfterLoss()
{
    disconnectNow();
    connectNow(true);
    if (m_onReconnect)
        m_onReconnect();
}

void PgConnection::ensureUsable(const QString &sql)
{
    // Tested before anything reaches libpq, so a refused thread does not touch the PGconn that the
    // holder may be using.
    if (!m_exclusiveHolder.isEmpty()
        && (m_exclusiveAway > 0 || std::this_thread::get_id() != m_exclusiveThread))
        throw busyError(m_exclusiveHolder, sql);
    // Reconnecting here would run the remaining statements of the lost transaction on their own,
    // outside any transaction. The refusal therefore lasts until rollback() or a new connection
    // clears the flag.
    if (m_lostInTransaction)
        throw [&] {
            PgError e(PgError::Kind::Connection,
                      QStringLiteral("La connexion au serveur a été perdue pendant une transaction ; "
                                     "la transaction est annulée"),
                      sql);
            e.setConnectionLost(true);
            return e;
        }();
    // m_conn is null with m_wantOpen set after a connection attempt that failed; without
    // m_wantOpen, the caller never opened the connection or has closed it.
    if (!m_conn) {
        if (!m_wantOpen)
            throw PgError(PgError::Kind::Usage, QStringLiteral("La connexion n'est pas ouverte"), sql);
        reconnectAfterLoss();
        return;
    }
    // A backend that was terminated between statements has left its farewell in the socket: read it
    // now, so that the loss is found before the statement is sent rather than after.
    // The second read finds the end of the stream that follows the server's last message.
    if (PQstatus(m_conn) == CONNECTION_OK && !PQisBusy(m_conn))
        for (int k = 0; k < 2 && PQconsumeInput(m_conn) == 1; ++k) {
        }
    if (PQstatus(m_conn) == CONNECTION_BAD) {
        // libpq no longer knows the transaction status once the connection is bad, so the value
        // that execOnce() recorded after the last statement is used instead.
        if (m_txOpen) {
            m_lostInTransaction = true;
            ensureUsable(sql); // throws
        }
        reconnectAfterLoss();
    }
}

// The message comes from the first source that has one: the primary field of the result, its full
// error text, then the connection. The last one serves when res is null, as when a send fails.
void PgConnection::throwResultError(pg_result *res, const QString &sql)
{
    QString message = field(res, PG_DIAG_MESSAGE_PRIMARY);
    if (message.isEmpty())
        message = res ? trimmedMessage(PQresultErrorMessage(res)) : QString();
    if (message.isEmpty())
        message = trimmedMessage(m_conn ? PQerrorMessage(m_conn) : "");
    // The connection's state decides the kind, not the SQLSTATE. execBound() relies on this flag
    // to choose between reconnecting and passing the error on.
    const bool lost = !m_conn || PQstatus(m_conn) == CONNECTION_BAD;
    const QString state = field(res, PG_DIAG_SQLSTATE);
    PgError e(lost ? PgError::Kind::Connection : PgError::Kind::Sql, message, sql);
    e.setServerFields(state, field(res, PG_DIAG_MESSAGE_DETAIL), field(res, PG_DIAG_MESSAGE_HINT),
                      field(res, PG_DIAG_SEVERITY_NONLOCALIZED));
    e.setConnectionLost(lost);
    // The fields are already copied into e. Callers give up res, so it has to be freed before the
    // throw.
    if (res)
        PQclear(res);
    throw e;
}

// Takes over res on every path: it goes into the PgResult on success and is cleared before each
// throw. Copy states are first brought to their end, otherwise the connection would refuse the
// next statement.
PgResult PgConnection::checkResult(pg_result *res, const QString &sql)
{
    switch (res ? PQresultStatus(res) : PGRES_FATAL_ERROR) {
    case PGRES_COMMAND_OK:
    case PGRES_TUPLES_OK:
    case PGRES_EMPTY_QUERY:
        return PgResult(res);
    case PGRES_COPY_IN:
        PQclear(res);
        // A non-null message makes the server fail the COPY, so no row is loaded. The loop then
        // reads results up to the null that marks the connection as free again.
        PQputCopyEnd(m_conn, "COPY FROM STDIN runs through PgCopyIn");
        while (PGresult *r = PQgetResult(m_conn))
            PQclear(r);
        throw PgError(PgError::Kind::Usage, QStringLiteral("COPY FROM STDIN passe par PgCopyIn"), sql);
    case PGRES_COPY_OUT: {
        PQclear(res);
        char *buf = nullptr;
        // The rows already on their way have to be read and thrown away; each buffer is allocated
        // by libpq and freed here. Zero or a negative length ends the loop.
        while (PQgetCopyData(m_conn, &buf, 0) > 0)
            PQfreemem(buf);
        while (PGresult *r = PQgetResult(m_conn))
            PQclear(r);
        throw PgError(PgError::Kind::Usage, QStringLiteral("COPY TO STDOUT n'est pas pris en charge"), sql);
    }
    default:
        throwResultError(res, sql);
    }
}

// One attempt, without reconnection. PQexec() accepts several statements and returns the last
// result; PQexecParams() accepts a single statement with its values sent apart from the text.
PgResult PgConnection::execOnce(const PgBoundStatement &st, bool simple, const QString &sql)
{
    PGresult *res = nullptr;
    if (simple) {
        res = PQexec(m_conn, st.sql.constData());
    } else {
        const int n = int(st.values.size());
        std::vector<const char *> values(n);
        std::vector<Oid> types(n);
        for (int i = 0; i < n; ++i) {
            // A null pointer sends SQL NULL, while an empty value sends an empty string. The
            // pointers borrow from st, which outlives the call.
            values[i] = st.nulls[i] ? nullptr : st.values[i].constData();
            types[i] = st.types[i];
        }
        res = PQexecParams(m_conn, st.sql.constData(), n, types.data(), values.data(), nullptr, nullptr, 0);
    }
    // The destructor runs after checkResult(), whether that returned or threw, and so sees the
    // state after any COPY clean-up. BEGIN leaves m_txOpen true, a failing statement in the
    // transaction keeps it true, and COMMIT makes it false. On a lost connection the previous
    // value is kept.
    struct TxStatus
    {
        PgConnection *c;
        ~TxStatus()
        {
            if (c->m_conn && PQstatus(c->m_conn) == CONNECTION_OK) {
                const PGTransactionStatusType t = PQtransactionStatus(c->m_conn);
                c->m_txOpen = t == PQTRANS_INTRANS || t == PQTRANS_INERROR;
            }
        }
    } recordStatus{this};
    return checkResult(res, sql);
}

PgResult PgConnection::exec(const QString &sql, const PgParams &params)
{
    const PgBoundStatement st = bindStatement(sql, params); // binding errors: nothing sent
    return execBound(st, st.values.isEmpty(), sql);
}

// bindStatement() is not involved, so a ":name" in the text reaches the server unchanged.
PgResult PgConnection::execRaw(const QString &sql)
{
    PgBoundStatement st;
    st.sql = sql.toUtf8();
    return execBound(st, true, sql);
}

// After a loss there are three outcomes: inside a transaction the error is passed on and the
// transaction marked lost; outside one the connection is reopened, and the statement is either
// sent again or reported as failed.
PgResult PgConnection::execBound(const PgBoundStatement &st, bool simple, const QString &sql)
{
    ensureUsable(sql);
    // Read after ensureUsable(), which may have replaced m_conn, and before sending, because the
    // status is unknown once the connection is gone.
    const bool wasIdle = PQtransactionStatus(m_conn) == PQTRANS_IDLE;
    try {
        return execOnce(st, simple, sql);
    } catch (const PgError &e) {
        if (!e.isConnectionLost())
            throw;
        if (!wasIdle) {
            m_lostInTransaction = true;
            throw;
        }
        // Done even when the statement is not sent again, so the caller's next one finds a working
        // session. If reconnecting fails, that error replaces e.
        reconnectAfterLoss();
        // 57P01-57P03: the server ended the session itself, so the statement did not commit; after
        // any other loss its outcome is unknown and it is not sent twice.
        if (e.sqlState().startsWith(QLatin1String("57P")))
            return execOnce(st, simple, sql);
        // The original error is reported although the session is new: the caller has to find out
        // whether the statement took effect before sending it again.
        throw;
    }
}

QVariant PgConnection::selectValue(const QString &sql, const PgParams &params)
{
    const PgResult r = exec(sql, params);
    if (r.rowCount() == 0 || r.columnCount() == 0)
        return QVariant();
    return r.value(0, 0);
}

// The cursor's DECLARE, its FETCHes and its CLOSE all go through execBound() with the caller's
// sql, so errors quote the statement the caller wrote.
qint64 PgConnection::stream(const QString &sql, const PgParams &params, int chunkRows,
                            const std::function<bool(const PgResult &)> &onChunk)
{
    PgBoundStatement st = bindStatement(sql, params);
    // The text becomes the tail of a DECLARE, so closing semicolons are removed one by one:
    // "select 1 ; ;" becomes "select 1 ;", then "select 1".
    QByteArray body = st.sql.trimmed();
    while (body.endsWith(';'))
        body = body.chopped(1).trimmed();
    // The counter lets onChunk start another stream() on this connection: the inner one finds the
    // transaction open and uses a cursor name of its own.
    const QByteArray cursor = "tarsel_cursor_" + QByteArray::number(++m_cursorCounter);
    st.sql = "DECLARE " + cursor + " NO SCROLL CURSOR FOR " + body;
    // Such a cursor lives only inside a transaction. One opened by the caller is used but neither
    // committed nor rolled back here.
    const bool own = !inTransaction();
    if (own)
        begin();
    qint64 total = 0;
    try {
        execBound(st, st.values.isEmpty(), sql);
        PgBoundStatement fetch;
        // A chunkRows of 0 or less becomes 1: FETCH 0 would not advance, and a negative count
        // would ask to go backwards, which NO SCROLL forbids.
        fetch.sql = "FETCH " + QByteArray::number(qMax(1, chunkRows)) + " FROM " + cursor;
        for (;;) {
            // With 2500 rows and chunkRows 1000, the fetches give 1000, 1000, 500 and 0 rows; the
            // empty one ends the loop with total at 2500.
            const PgResult chunk = execBound(fetch, true, sql);
            if (chunk.rowCount() == 0)
                break;
            // Counted before onChunk runs, so the chunk on which it returns false is included.
            total += chunk.rowCount();
            if (!onChunk(chunk))
                break;
        }
        PgBoundStatement closeCursor;
        closeCursor.sql = "CLOSE " + cursor;
        execBound(closeCursor, true, sql);
        if (own)
            commit();
    } catch (...) {
        // An error of this rollback is dropped so that the first one reaches the caller. In the
        // caller's own transaction, the rollback is left to the caller.
        if (own) {
            try {
                rollback();
            } catch (...) {
            }
        }
        throw;
    }
    return total;
}

void PgConnection::cancel()
{
    // Held during PQcancel(), which contacts the server over a connection of its own;
    // disconnectNow() waits here instead of freeing a handle in use.
    std::lock_guard<std::mutex> lock(m_cancelMutex);
    if (!m_cancel)
        return;
    char err[256];
    PQcancel(m_cancel, err, sizeof err);
}

void PgConnection::begin()
{
    // Also true for a transaction whose connection was lost, so that one has to be ended by
    // rollback() first.
    if (inTransaction())
        throw PgError(PgError::Kind::Usage,
                      QStringLiteral("Une transaction est déjà ouverte : utilisez un point de sauvegarde"));
    exec(QStringLiteral("BEGIN"));
}

void PgConnection::commit()
{
    const PgResult r = exec(QStringLiteral("COMMIT"));
    // COMMIT of a failed transaction answers ROLLBACK without an error: that is a failure.
    if (r.commandStatus() == QLatin1String("ROLLBACK"))
        throw PgError(PgError::Kind::Sql,
                      QStringLiteral("La transaction a échoué et a été annulée"), QStringLiteral("COMMIT"));
}

// Does not reconnect when the connection is gone; the next statement does that through
// ensureUsable().
void PgConnection::rollback()
{
    if (m_lostInTransaction || !m_conn || PQstatus(m_conn) == CONNECTION_BAD) {
        // The server has already rolled back what the lost session held.
        m_lostInTransaction = false;
        // If this stayed true, ensureUsable() would find the bad connection and declare the same
        // transaction lost again.
        m_txOpen = false;
        return;
    }
    exec(QStringLiteral("ROLLBACK"));
}

void PgConnection::savepoint(const QString &name) { exec(QStringLiteral("SAVEPOINT ") + quoteIdent(name)); }

void PgConnection::releaseSavepoint(const QString &name)
{
    exec(QStringLiteral("RELEASE SAVEPOINT ") + quoteIdent(name));
}

void PgConnection::rollbackToSavepoint(const QString &name)
{
    exec(QStringLiteral("ROLLBACK TO SAVEPOINT ") + quoteIdent(name));
}

// A failed transaction counts, since it still needs a ROLLBACK, and so does a command in progress.
// A lost transaction counts until rollback(), which keeps begin() from starting a new one in its
// place.
bool PgConnection::inTransaction() const
{
    if (m_lostInTransaction)
        return true;
    if (!m_conn)
        return false;
    const PGTransactionStatusType t = PQtransactionStatus(m_conn);
    return t == PQTRANS_INTRANS || t == PQTRANS_INERROR || t == PQTRANS_ACTIVE;
}

QString PgConnection::quoteIdent(const QString &identifier) const
{
    if (!m_conn)
        return pg::quoteIdent(identifier);
    // PQescapeIdentifier() adds the surrounding quotes itself and returns null for text that is
    // invalid in the connection's encoding. Its buffer must go back through PQfreemem().
    const QByteArray utf8 = identifier.toUtf8();
    char *q = PQescapeIdentifier(m_conn, utf8.constData(), size_t(utf8.size()));
    if (!q)
        throw PgError(PgError::Kind::Usage, trimmedMessage(PQerrorMessage(m_conn)));
    const QString out = QString::fromUtf8(q);
    PQfreemem(q);
    return out;
}

QString PgConnection::quoteLiteral(const QString &text) const
{
    // Without a connection the literal must read the same whatever the server's backslash setting,
    // hence the E form as soon as there is a backslash: a\b'c gives E'a\\b''c'. The leading space
    // keeps the E from joining a word before it.
    if (!m_conn) {
        QString body = text;
        body.replace(QLatin1Char('\''), QLatin1String("''"));
        if (body.contains(QLatin1Char('\\'))) {
            body.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
            return QStringLiteral(" E'") + body + QLatin1Char('\'');
        }
        return QLatin1Char('\'') + body + QLatin1Char('\'');
    }
    const QByteArray utf8 = text.toUtf8();
    char *q = PQescapeLiteral(m_conn, utf8.constData(), size_t(utf8.size()));
    if (!q)
        throw PgError(PgError::Kind::Usage, trimmedMessage(PQerrorMessage(m_conn)));
    const QString out = QString::fromUtf8(q);
    PQfreemem(q);
    return out;
}

int PgConnection::serverVersion() const { return m_conn ? PQserverVersion(m_conn) : 0; }

bool PgConnection::isSuperUser() const
{
    const char *v = m_conn ? PQparameterStatus(m_conn, "is_superuser") : nullptr;
    return v && qstrcmp(v, "on") == 0;
}

QString PgConnection::parameterStatus(const QString &name) const
{
    const char *v = m_conn ? PQparameterStatus(m_conn, name.toUtf8().constData()) : nullptr;
    return v ? QString::fromUtf8(v) : QString();
}

QString PgConnection::currentUser() { return selectValue(QStringLiteral("select current_user")).toString(); }

// Inner quotes are doubled, so my"t becomes "my""t". Upper case and spaces are kept, since the
// name is always quoted.
QString quoteIdent(const QString &identifier)
{
    QString body = identifier;
    body.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + body + QLatin1Char('"');
}

// If BEGIN or SAVEPOINT fails, the constructor throws and the destructor does not run, so nothing
// is rolled back. The connection must outlive this object.
PgTransaction::PgTransaction(PgConnection &connection) : m_conn(connection)
{
    if (m_conn.inTransaction()) {
        m_savepoint = QStringLiteral("tarsel_sp_%1").arg(++g_savepointCounter);
        m_conn.savepoint(m_savepoint);
    } else {
        m_conn.begin();
    }
}

PgTransaction::~PgTransaction()
{
    if (m_done)
        return;
    try {
        rollback();
    } catch (...) {
        // Leaving by an exception already: the first error is the one to report.
    }
}

void PgTransaction::commit()
{
    if (m_done)
        throw PgError(PgError::Kind::Usage, QStringLiteral("Transaction déjà terminée"));
    if (isSavepoint()) {
        m_conn.releaseSavepoint(m_savepoint);
        // Set only after the release has succeeded: if it throws, the destructor still rolls back
        // to the savepoint.
        m_done = true;
    } else {
        m_done = true; // a failed COMMIT ends the transaction too
        m_conn.commit();
    }
}

void PgTransaction::rollback()
{
    if (m_done)
        return;
    // Set first, so that an error below is not followed by a second attempt in the destructor.
    m_done = true;
    if (isSavepoint()) {
        // ROLLBACK TO undoes the work but keeps the savepoint defined; the release then removes
        // it.
        m_conn.rollbackToSavepoint(m_savepoint);
        m_conn.releaseSavepoint(m_savepoint);
    } else {
        m_conn.rollback();
    }
}

PgExclusiveUse::PgExclusiveUse(PgConnection &connection, const QString &holder) : m_conn(connection)
{
    if (!m_conn.m_exclusiveHolder.isEmpty())
        throw busyError(m_conn.m_exclusiveHolder, QString());
    // An empty name means that the connection is free, so an unnamed holder needs a substitute
    // text for the refusal to work.
    m_conn.m_exclusiveHolder = holder.isEmpty() ? QStringLiteral("une autre opération") : holder;
    m_conn.m_exclusiveThread = std::this_thread::get_id();
    m_conn.m_exclusiveAway = 0;
}

PgExclusiveUse::~PgExclusiveUse()
{
    m_conn.m_exclusiveHolder.clear();
    m_conn.m_exclusiveAway = 0;
}

} // namespace pg

