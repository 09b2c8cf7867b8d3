#include "foundation/Translations.h"

#include "foundation/DataModule.h"
#include "foundation/Globals.h"
#include "platform/messages/Messages.h"
#include "platform/pg/PgConnection.h"
#include "platform/text/Wtool32.h"
#include "platform/workbook/TextFile.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>

namespace {

const char *const MsgBadFormat = "Le fichier translations.csv n'est pas au format attendu.";

// The column is varchar(2): a longer code would make the whole import fail at the server.
constexpr int LanguageLength = 2;

QString cacheKey(const QString &language, const QString &context, const QString &token)
{
    return language + QChar(0) + context + QChar(0) + token;
}

// The rows of DM->qTranslations, by exact key. The snapshot it was built from is held, so a new
// opening of the query (a restore, a reconnection) is seen as a different result.
struct TranslationsCache
{
    const TDM *owner = nullptr;
    pg::PgResult source;
    bool loaded = false;
    QHash<QString, QString> rows; // key -> translation (empty for null)

    void clear()
    {
        owner = nullptr;
        source = pg::PgResult();
        loaded = false;
        rows.clear();
    }

    void ensure()
    {
        if (!DM)
            throw EDataModuleError(QStringLiteral("TranslateToken: no data module"));
        const TPgQuery &query = DM->qTranslations;
        const bool fresh = loaded && owner == DM
            && (query.Active() ? query.result().raw() == source.raw() : source.isNull());
        if (fresh)
            return;
        rows.clear();
        pg::PgResult r;
        if (query.Active())
            r = query.result();
        else
            r = DM->PgConnection1->exec(
                QStringLiteral("SELECT language, context, token, translation FROM translations "
                               "ORDER BY language, context, token, idtrad"));
        const int cl = r.columnIndex(QStringLiteral("language"));
        const int cc = r.columnIndex(QStringLiteral("context"));
        const int ct = r.columnIndex(QStringLiteral("token"));
        const int cv = r.columnIndex(QStringLiteral("translation"));
        const int ci = r.columnIndex(QStringLiteral("idtrad"));
        // Of two rows with the same key the older one wins, whatever the order of the snapshot.
        QHash<QString, qint64> ids;
        for (int i = 0; i < r.rowCount(); ++i) {
            const QString key = cacheKey(r.text(i, cl), r.text(i, cc), r.text(i, ct));
            const qint64 id = ci >= 0 ? r.value(i, ci).toLongLong() : i;
            auto it = ids.find(key);
            if (it != ids.end() && *it <= id)
                continue;
            ids.insert(key, id);
            rows.insert(key, r.text(i, cv));
        }
        owner = DM;
        source = query.Active() ? query.result() : pg::PgResult();
        loaded = true;
    }
};

TranslationsCache &cache()
{
    static TranslationsCache c;
    return c;
}

QString decodeCsv(const QByteArray &bytes)
{
    const workbook::BomInfo bom = workbook::detectBom(bytes.constData(), bytes.size());
    QString text;
    if (bom.found) {
        workbook::TextDecoder decoder(bom.encoding);
        decoder.decode(bytes.constData() + bom.length, bytes.size() - bom.length, text);
        decoder.finish(text);
        return text;
    }
    // A file saved without a mark on this system is UTF-8; one made on a Windows workstation is in
    // its ANSI code page, whose accented letters are never valid UTF-8.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    text.clear();
    workbook::TextDecoder ansi(workbook::TextEncoding::cp(1252));
    ansi.decode(bytes.constData(), bytes.size(), text);
    ansi.finish(text);
    return text;
}

} // namespace

QString TranslationDefault(const QString &token)
{
    static const QRegularExpression re(QStringLiteral("^_\\w+_(.*)$"));
    const QRegularExpressionMatch m = re.match(token);
    return m.hasMatch() ? m.captured(1) : token;
}

QString TranslateToken(const QString &language, const QString &context, const QString &token)
{
    const QString def = TranslationDefault(token);
    TranslationsCache &c = cache();
    c.ensure();
    const QString k = cacheKey(language, context, token);
    auto it = c.rows.constFind(k);
    if (it == c.rows.constEnd()) {
        // Not in the snapshot: another workstation may have added it since; insert it only if not.
        pg::PgConnection &conn = *DM->PgConnection1;
        const pg::PgParams key{{QStringLiteral("language"), language},
                               {QStringLiteral("context"), context},
                               {QStringLiteral("token"), token}};
        const pg::PgResult found = conn.exec(
            QStringLiteral("SELECT translation FROM translations WHERE language=:language::text "
                           "AND COALESCE(context,'')=:context::text AND COALESCE(token,'')=:token::text "
                           "ORDER BY idtrad LIMIT 1"),
            key);
        if (found.rowCount() == 0) {
            pg::PgParams row = key;
            row.set(QStringLiteral("translation"), def);
            conn.exec(QStringLiteral("INSERT INTO translations (language, context, token, translation) "
                                     "VALUES (:language, :context, :token, :translation)"),
                      row);
            it = c.rows.insert(k, def);
        } else {
            it = c.rows.insert(k, found.text(0, 0));
        }
    }
    return it->isEmpty() ? def : *it;
}

void ForgetTranslationsCache()
{
    cache().clear();
}

bool ParseTranslationsCsv(const QByteArray &bytes, QList<TTranslationRow> &rows, QString &error)
{
    rows.clear();
    error.clear();
    const QStringList lines = workbook::splitLines(decodeCsv(bytes));
    const QChar tab(u'\t'), quote(u'"');
    static const QStringList header{QStringLiteral("language"), QStringLiteral("context"),
                                    QStringLiteral("token"), QStringLiteral("translation")};
    bool headerOk = !lines.isEmpty();
    for (int f = 0; headerOk && f < header.size(); ++f)
        headerOk = icwq(lines.first(), f + 1, tab, quote) == header[f];
    if (!headerOk) {
        error = QString::fromUtf8(MsgBadFormat);
        return false;
    }
    for (int i = 1; i < lines.size(); ++i) {
        const QString &line = lines[i];
        if (line.trimmed().isEmpty())
            continue;
        TTranslationRow row;
        row.line = i + 1;
        row.language = icwq(line, 1, tab, quote);
        row.context = icwq(line, 2, tab, quote);
        row.token = icwq(line, 3, tab, quote);
        row.translation = icwq(line, 4, tab, quote);
        if (row.language.isEmpty() || row.language.size() > LanguageLength) {
            error = QStringLiteral("translations.csv, ligne %1 : code de langue « %2 » invalide "
                                   "(%3 caractères au plus) ; aucune traduction n'a été importée.")
                        .arg(row.line)
                        .arg(row.language)
                        .arg(LanguageLength);
            rows.clear();
            return false;
        }
        rows.append(row);
    }
    return true;
}

int ImportTranslationsCsvFile(const QString &path)
{
    QFile f(path);
    if (!f.exists())
        return 0;
    if (!f.open(QIODevice::ReadOnly)) {
        ui::ShowError(QStringLiteral("%1 : %2").arg(path, f.errorString()));
        return 0;
    }
    QList<TTranslationRow> rows;
    QString error;
    if (!ParseTranslationsCsv(f.readAll(), rows, error)) {
        ui::ShowError(error);
        return 0;
    }
    TranslationsCache &c = cache();
    c.ensure();
    pg::PgConnection &conn = *DM->PgConnection1;
    int inserted = 0;
    QSet<QString> seen;
    try {
        // All or nothing: a failure leaves the table as it was.
        pg::PgTransaction tx(conn);
        for (const TTranslationRow &row : rows) {
            const QString key = cacheKey(row.language, row.context, row.token);
            // A later line with the same key is skipped, as an existing row is.
            if (c.rows.contains(key) || seen.contains(key))
                continue;
            seen.insert(key);
            // The snapshot may be older than the table: the server checks again.
            const pg::PgResult r = conn.exec(
                QStringLiteral("INSERT INTO translations (language, context, token, translation) "
                               "SELECT :language::text, :context::text, :token::text, :translation::text "
                               "WHERE NOT EXISTS (SELECT 1 FROM translations WHERE language=:language::text "
                               "AND COALESCE(context,'')=:context::text AND COALESCE(token,'')=:token::text)"),
                {{QStringLiteral("language"), row.language},
                 {QStringLiteral("context"), row.context},
                 {QStringLiteral("token"), row.token},
                 {QStringLiteral("translation"), row.translation}});
            inserted += int(r.affectedRows());
        }
        tx.commit();
    } catch (...) {
        c.clear();
        throw;
    }
    if (!seen.isEmpty()) {
        // The shared query shows the new rows too; the cache follows it at the next lookup.
        if (DM->qTranslations.Active())
            DM->qTranslations.Open();
        else
            c.clear();
    }
    return inserted;
}

int ImportTranslationsCsv()
{
    return ImportTranslationsCsvFile(AppDir + QLatin1String("translations.csv"));
}
