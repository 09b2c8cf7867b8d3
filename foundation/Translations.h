#pragma once
// Translations: the statement texts of table "translations" (one row per language, context and
// token) looked up by TranslateToken, and the merge of the installation's "translations.csv".
//
// Lookups go through a cache of the rows held by DM->qTranslations (the snapshot opened at start),
// so printing a statement does not cost a round trip per label; a token missing from it is looked
// for once more in the table (another workstation may have added it) before it is inserted.

#include <QByteArray>
#include <QList>
#include <QString>

// The text a token stands for when it has no translation: the token rewritten by "^_\w+_(.*)$" to
// its group (greedy: "_DT_A_B" gives "B"), or the token itself when it does not match.
QString TranslationDefault(const QString &token);

// The translation of (language, context, token), compared exactly; the default above when the row's
// translation is null or empty. A missing row is inserted with the default as its translation.
// Database errors reach the caller. User-interface thread only: it works on DM's connection.
QString TranslateToken(const QString &language, const QString &context, const QString &token);

// The next lookup reads the rows again (after the table changed behind the cache's back).
void ForgetTranslationsCache();

struct TTranslationRow
{
    QString language, context, token, translation;
    int line = 0; // line of the file, from 1
};

// Reads the text of a "translations.csv": UTF-8 or UTF-16 when it starts with a byte order mark;
// otherwise UTF-8 when it is valid UTF-8, else Windows-1252. Four TAB-separated fields per line,
// each may be quoted ("" inside quotes is one quote); missing trailing fields are empty and blank
// lines are skipped. False with error set when the header is not "language", "context", "token",
// "translation" (error is then the format message) or a line cannot be stored (error names it).
bool ParseTranslationsCsv(const QByteArray &bytes, QList<TTranslationRow> &rows, QString &error);

// Merges AppDir + "translations.csv" into table "translations" when the file exists: rows whose
// (language, context, token) is not there yet are inserted, all in one transaction; existing rows
// are never changed. A malformed file is reported in a message box and nothing is imported.
// Returns the number of rows inserted.
int ImportTranslationsCsv();
// The same for a given file (the configuration window, tests).
int ImportTranslationsCsvFile(const QString &path);
