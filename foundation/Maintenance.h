#pragma once
// Maintenance: the database work behind the main window's maintenance tools, apart from any window so
// that tests and other callers reach it with a connection of their own.

#include <QList>
#include <QString>

namespace pg {
class PgConnection;
}

namespace maintenance {

// The maintenance statements; each returns the rows it inserted or deleted.
// Adds a UPC code row for every release whose EAN is set and not yet among its UPC codes.
qint64 AddMissingEanUpcCodes(pg::PgConnection &connection);
// Adds a REF code row for every release whose reference is set and not yet among its REF codes.
qint64 AddMissingRefCodes(pg::PgConnection &connection);
// Deletes the repeated (title, release) links, keeping the first of each.
qint64 DedupTitreSupport(pg::PgConnection &connection);

// Writes the table translations to fileName ("language\tcontext\ttoken\ttranslation" then one line per
// row in key order, Windows-1252, no byte order mark): the file the start-up merges.
void WriteTranslationsFile(pg::PgConnection &connection, const QString &fileName);

// One bulk-import load: an imports row and its bulkdata rows, stored in one transaction that opens at
// begin and ends at end. Destroying an open load rolls it back.
class TBulkImportLoad
{
public:
    explicit TBulkImportLoad(pg::PgConnection &connection) : m_connection(connection) {}
    ~TBulkImportLoad();
    TBulkImportLoad(const TBulkImportLoad &) = delete;
    TBulkImportLoad &operator=(const TBulkImportLoad &) = delete;

    // Opens the transaction and adds the imports row; a failure rolls back and is raised.
    void begin(const QString &filename, const QString &tabname);
    void addRow(int rownumber, const QString &json);
    // Stores the rows and commits when success, else rolls back; returns whether the rows were stored.
    // A failing store is rolled back and its error raised again.
    bool end(bool success);
    bool isOpen() const { return m_open; }
    // Forgets an open run without touching the connection (which is gone): nothing is rolled back here.
    void abandon() { m_open = false; }
    int idimport() const { return m_idimport; }

private:
    struct Row
    {
        int rownumber;
        QString data;
    };
    void rollbackQuietly();

    pg::PgConnection &m_connection;
    QList<Row> m_rows;
    int m_idimport = 0;
    bool m_open = false;
};

} // namespace maintenance
