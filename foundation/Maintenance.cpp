#include "foundation/Maintenance.h"

#include "foundation/DataModule.h"
#include "platform/text/Wtool32.h"
#include "platform/pg/PgConnection.h"
#include "platform/pg/PgCopy.h"

#include <QFile>

#include <exception>

namespace maintenance {

namespace {

// The code rows a release lacks for one of its own columns. NOT EXISTS rather than NOT IN: one code row
// whose code is null would make NOT IN unknown for every row of its release, and nothing would be added.
// codeType and column are the program's own constants, never data.
qint64 addMissingCodes(pg::PgConnection &connection, const char *codeType, const char *column)
{
    return connection
        .exec(QStringLiteral(
                  "insert into codes (codetype,code,idsupport,title,artist) select '%1'::TEXT,s.%2,s.idsupport,s.nom,"
                  "s.interprete from supports s where NOT EXISTS (select 1 from codes c where c.idsupport=s.idsupport AND "
                  "c.codetype='%1' AND c.code=s.%2) and NULLIF(s.%2,'') IS NOT NULL ")
                  .arg(QLatin1String(codeType), QLatin1String(column)))
        .affectedRows();
}

} // namespace

qint64 AddMissingEanUpcCodes(pg::PgConnection &connection)
{
    return addMissingCodes(connection, "UPC", "codeean");
}

qint64 AddMissingRefCodes(pg::PgConnection &connection)
{
    return addMissingCodes(connection, "REF", "ref");
}

qint64 DedupTitreSupport(pg::PgConnection &connection)
{
    return connection
        .exec(QStringLiteral(
            " DELETE FROM titresupport WHERE idtitresupport IN (    SELECT ts1.idtitresupport    FROM titresupport ts1    "
            "JOIN titresupport ts2 ON ts1.idtitre=ts2.idtitre AND ts1.idsupport=ts2.idsupport AND "
            "ts1.idtitresupport>ts2.idtitresupport )"))
        .affectedRows();
}

void WriteTranslationsFile(pg::PgConnection &connection, const QString &fileName)
{
    const pg::PgResult r = connection.exec(
        QStringLiteral("SELECT language, context, token, translation FROM translations ORDER BY language,context,token"));
    QFile f(fileName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw EDataModuleError(QStringLiteral("Impossible d'écrire %1 : %2").arg(fileName, f.errorString()));
    QString text = QStringLiteral("language\tcontext\ttoken\ttranslation\r\n");
    for (int i = 0; i < r.rowCount(); ++i)
        text += r.text(i, 0) + QLatin1Char('\t') + r.text(i, 1) + QLatin1Char('\t') + r.text(i, 2) + QLatin1Char('\t')
                + r.text(i, 3) + QStringLiteral("\r\n");
    // Windows-1252 ("?" for what the code page lacks): the form the start-up merge reads.
    const QByteArray bytes = StrToWindows1252(text);
    if (f.write(bytes) != bytes.size() || !f.flush())
        throw EDataModuleError(QStringLiteral("Impossible d'écrire %1 : %2").arg(fileName, f.errorString()));
}

TBulkImportLoad::~TBulkImportLoad()
{
    if (m_open)
        rollbackQuietly();
}

void TBulkImportLoad::rollbackQuietly()
{
    m_open = false;
    try {
        m_connection.rollback();
    } catch (const std::exception &) {
        // The connection is gone or the transaction already ended: nothing of the run is kept either way.
    }
}

void TBulkImportLoad::begin(const QString &filename, const QString &tabname)
{
    if (m_open)
        rollbackQuietly();
    m_rows.clear(); // each run stores its own rows, also when the importer runs several in one window
    m_connection.begin();
    m_open = true;
    try {
        const pg::PgResult r =
            m_connection.exec(QStringLiteral("INSERT INTO imports (type,filename,tabname) values "
                                             "(:type,:filename,:tabname) RETURNING idimport"),
                              {QStringLiteral("type"), QStringLiteral("filename"), QStringLiteral("tabname")},
                              {QStringLiteral("BulkImport"), filename, tabname});
        m_idimport = r.value(0, 0).toInt();
    } catch (...) {
        rollbackQuietly();
        throw;
    }
}

void TBulkImportLoad::addRow(int rownumber, const QString &json)
{
    m_rows.append(Row{rownumber, json});
}

bool TBulkImportLoad::end(bool success)
{
    if (!m_open)
        return false;
    bool stored = false;
    std::exception_ptr error;
    try {
        if (success) {
            pg::PgCopyIn copy(m_connection, QStringLiteral("bulkdata"),
                              {QStringLiteral("idimport"), QStringLiteral("rownumber"), QStringLiteral("data")});
            for (const Row &r : m_rows)
                copy.writeRow({m_idimport, r.rownumber, r.data});
            copy.finish();
            m_connection.commit();
            m_open = false;
            stored = true;
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (!stored)
        rollbackQuietly();
    m_rows.clear();
    if (error)
        std::rethrow_exception(error); // the importer shows it; nothing of the run was kept
    return stored;
}

} // namespace maintenance
