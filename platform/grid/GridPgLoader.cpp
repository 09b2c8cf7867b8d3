/*
 * Reads a query from PostgreSQL in blocks and turns the server's text values into the typed
 * columns of a GridData. columnDefsOf picks the column kinds from the first block and chunkOf
 * converts a block by them; the threaded start and the blocking loadNow share this pair. In start
 * a worker thread reads and converts, then posts small functions to the loader's own thread, where
 * they emit the signals. Cancelling rests on a stop flag the worker looks at between blocks and on
 * a generation number that outdates results already queued.
 */
#include "platform/grid/GridPgLoader.h"

#include "platform/error/Error.h"

#include <QPointer>
#include <QTimeZone>

#include <cstdlib>

namespace grid {

namespace {

enum : unsigned { BOOLOID = 16, INT8OID = 20, INT2OID = 21, INT4OID = 23, OIDOID = 26, FLOAT4OID = 700,
                  FLOAT8OID = 701, NUMERICOID = 1700, DATEOID = 1082, TIMESTAMPOID = 1114, TIMESTAMPTZOID = 1184 };

// The caller must make sure that n characters are there and are digits; nothing is tested here.
// "07" gives 0 * 10 + 0, then 0 * 10 + 7 = 7.
int digits(const char *s, int n)
{
    int v = 0;
    for (int i = 0; i < n; ++i)
        v = v * 10 + (s[i] - '0');
    return v;
}

bool parseDate(const char *s, int len, QDate &d)
{
    // The length test comes first so that s[4] and s[7] lie within the text; "infinity" with its 8
    // characters already ends here.
    if (len < 10 || s[4] != '-' || s[7] != '-')
        return false;
    d = QDate(digits(s, 4), digits(s + 5, 2), digits(s + 8, 2));
    return d.isValid();
}

} // namespace

std::vector<ColumnDef> columnDefsOf(const pg::PgResult &res)
{
    std::vector<ColumnDef> defs;
    for (int c = 0; c < res.columnCount(); ++c) {
        ColumnDef d;
        d.name = res.columnName(c);
        switch (res.columnType(c)) {
        case BOOLOID: d.kind = ColumnKind::Boolean; break;
        case INT2OID: case INT4OID: case INT8OID: case OIDOID: d.kind = ColumnKind::Integer; break;
        case FLOAT4OID: case FLOAT8OID: case NUMERICOID: d.kind = ColumnKind::Float; break;
        case DATEOID: d.kind = ColumnKind::Date; break;
        case TIMESTAMPOID: case TIMESTAMPTZOID: d.kind = ColumnKind::DateTime; break;
        // Types not listed, uuid or json for example, keep the server's text. A new kind needs a
        // case here and a matching conversion in chunkOf.
        default: d.kind = ColumnKind::Text; break;
        }
        defs.push_back(d);
    }
    return defs;
}

GridChunk chunkOf(const pg::PgResult &res, const std::vector<ColumnDef> &defs)
{
    auto chunk = std::make_shared<GridData>(defs);
    const int rows = res.rowCount();
    QString buffer;
    // One column is filled from top to bottom before the next. A row must append exactly one value
    // or null to it, or the cells below would move up against the other columns.
    for (int c = 0; c < int(defs.size()); ++c) {
        GridColumn &col = chunk->column(c);
        col.reserve(rows);
        const unsigned type = res.columnType(c);
        for (int i = 0; i < rows; ++i) {
            const char *s = nullptr;
            int len = 0;
            if (!res.rawText(i, c, s, len)) {
                col.appendNull();
                continue;
            }
            switch (col.kind()) {
            case ColumnKind::Boolean: col.appendInt(s[0] == 't' ? 1 : 0); break;
            // strtoll gets no length, so it relies on a character that is no digit after the
            // number, such as a terminating zero.
            case ColumnKind::Integer: col.appendInt(std::strtoll(s, nullptr, 10)); break;
            case ColumnKind::Float: col.appendFloat(QByteArray::fromRawData(s, len).toDouble()); break;
            case ColumnKind::Date: {
                QDate d;
                // A date is stored as its Julian day number, 2000-01-01 as 2451545.
                if (parseDate(s, len, d))
                    col.appendInt(d.toJulianDay());
                else
                    col.appendNull(); // infinity and BC dates have no cell value
                break;
            }
            case ColumnKind::DateTime: {
                QDate d;
                if (!parseDate(s, len, d)) {
                    col.appendNull();
                    break;
                }
                int h = 0, m = 0, sec = 0, ms = 0;
                if (len >= 19) {
                    h = digits(s + 11, 2), m = digits(s + 14, 2), sec = digits(s + 17, 2);
                    // At most three decimals are read and short ones are filled up: ".6+01" stops
                    // at the plus with 6 and becomes 600 ms, while ".123456" is cut to 123 ms.
                    if (len > 20 && s[19] == '.') {
                        int n = 0;
                        for (int k = 20; k < len && k < 23 && s[k] >= '0' && s[k] <= '9'; ++k, ++n)
                            ms = ms * 10 + (s[k] - '0');
                        for (; n < 3; ++n)
                            ms *= 10;
                    }
                }
                // Without a zone the text is taken as local time of this machine; a timestamptz
                // with an offset replaces the value below.
                QDateTime dt(d, QTime(h, m, sec, ms));
                if (type == TIMESTAMPTZOID) {
                    // the session's offset follows the seconds: "+01", "+05:30"
                    const char *p = s + 19;
                    while (p < s + len && *p != '+' && *p != '-')
                        ++p;
                    if (p < s + len) {
                        // The sign covers hours and minutes together: "-03:30" gives -1 * (3 *
                        // 3600 + 30 * 60) = -12600 seconds from UTC.
                        const int sign = *p == '-' ? -1 : 1;
                        const int oh = digits(p + 1, 2);
                        const int om = (p + 3 < s + len && p[3] == ':') ? digits(p + 4, 2) : 0;
                        dt = QDateTime(d, QTime(h, m, sec, ms), QTimeZone(sign * (oh * 3600 + om * 60)));
                    }
                }
                col.appendInt(dt.toMSecsSinceEpoch());
                break;
            }
            case ColumnKind::Text:
                buffer = QString::fromUtf8(s, len);
                col.appendText(buffer);
                break;
            }
        }
    }
    chunk->finishRows(rows);
    return chunk;
}

qint64 GridPgLoader::loadNow(pg::PgConnection &conn, const QString &sql, const pg::PgParams &params, int chunkRows,
                             const std::function<void(const std::vector<ColumnDef> &, const GridChunk &)> &onChunk)
{
    std::vector<ColumnDef> defs;
    bool first = true;
    const qint64 n = conn.stream(sql, params, chunkRows, [&](const pg::PgResult &res) {
        if (first) {
            defs = columnDefsOf(res);
            first = false;
        }
        onChunk(defs, chunkOf(res, defs));
        return true;
    });
    // No result reached the callback, so the types are asked for with LIMIT 0 and onChunk still
    // runs once, with an empty chunk. The sql must be valid as a subquery, so without a closing
    // semicolon.
    if (first) {
        const pg::PgResult empty = conn.exec(QStringLiteral("SELECT * FROM (") + sql + QStringLiteral(") q LIMIT 0"), params);
        defs = columnDefsOf(empty);
        onChunk(defs, std::make_shared<GridData>(defs));
    }
    return n;
}

GridPgLoader::GridPgLoader(QObject *parent) : QObject(parent)
{
    qRegisterMetaType<grid::GridChunk>();
    qRegisterMetaType<std::vector<grid::ColumnDef>>();
}

GridPgLoader::~GridPgLoader()
{
    // The worker posts to this object and must have ended before the members go. Cancelling first
    // keeps the wait from lasting for the whole query.
    cancel();
    wait();
}

bool GridPgLoader::isRunning() const
{
    return m_thread && m_thread->isRunning();
}

void GridPgLoader::wait()
{
    if (m_thread)
        m_thread->wait();
}

void GridPgLoader::cancel()
{
    // The flag is set before the statement is cancelled: if the worker gets an exception from
    // that, it finds the flag set and reports no failure.
    if (m_stop)
        m_stop->store(true);
    if (m_conn && isRunning())
        m_conn->cancel();
    ++m_generation; // chunks already queued are dropped on arrival
}

void GridPgLoader::start(std::unique_ptr<pg::PgConnection> conn, const QString &sql, const pg::PgParams &params,
                         int chunkRows)
{
    // A second start ends the running load and blocks until its thread is done, because m_thread
    // is replaced below and a QThread must not be destroyed while it runs.
    cancel();
    wait();
    m_stop = std::make_shared<std::atomic<bool>>(false);
    m_conn = std::shared_ptr<pg::PgConnection>(std::move(conn));
    // If cancel left the number at 5, this load carries 6; a later cancel makes it 7 and posts
    // that carry 6 are dropped.
    const quint64 gen = ++m_generation;
    auto stop = m_stop;
    auto connection = m_conn;
    QPointer<GridPgLoader> self(this);
    // Results are posted back to this object's thread; a stale generation is ignored there.
    auto post = [self, gen](auto fn) {
        QMetaObject::invokeMethod(
            self.data(), [self, gen, fn]() {
                // m_generation is a plain integer, so it is compared here on the loader's thread
                // and not in the worker; start and cancel belong on that thread too.
                if (self && self->m_generation == gen)
                    fn(self.data());
            },
            Qt::QueuedConnection);
    };
    m_thread.reset(QThread::create([=]() {
        try {
            if (!connection->isOpen())
                connection->open();
            std::vector<ColumnDef> defs;
            bool first = true;
            const qint64 n = connection->stream(sql, params, chunkRows, [&](const pg::PgResult &res) {
                if (stop->load())
                    return false;
                if (first) {
                    defs = columnDefsOf(res);
                    first = false;
                    post([defs](GridPgLoader *l) { Q_EMIT l->columnsReady(defs); });
                }
                GridChunk chunk = chunkOf(res, defs);
                post([chunk](GridPgLoader *l) { Q_EMIT l->chunkReady(chunk); });
                // Asked again after the conversion, so that a cancel during it does not cost
                // another block.
                return !stop->load();
            });
            if (first && !stop->load()) {
                // no row: the columns still come from the statement's description
                pg::PgResult empty = connection->exec(QStringLiteral("SELECT * FROM (") + sql + QStringLiteral(") q LIMIT 0"), params);
                defs = columnDefsOf(empty);
                post([defs](GridPgLoader *l) { Q_EMIT l->columnsReady(defs); });
            }
            // After a cancel neither finished nor failed arrives, so whoever cancels must reset
            // their own state.
            if (!stop->load())
                post([n](GridPgLoader *l) { Q_EMIT l->finished(n); });
        } catch (const std::exception &e) {
            if (!stop->load()) {
                const QString msg = tarsel::errorText(e);
                post([msg](GridPgLoader *l) { Q_EMIT l->failed(msg); });
            }
        }
    }));
    m_thread->start();
}

} // namespace grid
