#pragma once
// The interface language: the language manager (keyed texts loaded from the installation's
// language files) and the translation of every resource string (foundation/ResourceStrings.h).
//
// Language files: AppDir + "lang/" + code + ".lng" (data/lang/ in the sources), UTF-8, one entry
// per line "key<TAB>text"; empty lines and lines beginning with "#" are ignored; in the text "\t",
// "\n" and "\\" stand for a tab, a line break and a backslash. Keys of resource strings are
// "@Unit.identifier"; other keys (window captions, hints) are free, for instance "FMain.aOnglets".
// French is the built-in language: for "fr" every resource string's key yields its compiled French
// text unless a "fr.lng" overrides it.

#include "foundation/ResourceStrings.h"

#include <QHash>
#include <QObject>
#include <QString>

class TLanguageManager : public QObject
{
    Q_OBJECT
public:
    explicit TLanguageManager(QObject *parent = nullptr);

    // The folder of the language files (default: the executable's folder + "/lang").
    QString languageFolder() const { return m_folder; }
    void setLanguageFolder(const QString &folder);

    // Loads the texts of a language ("fr", "en"); returns false when its file is missing or
    // unreadable (French then still has its built-in texts).
    bool setLanguage(const QString &code);
    QString language() const { return m_language; }

    // The text of key in the current language, or def when the language has none.
    QString LangText(const QString &key, const QString &def) const;
    bool hasKey(const QString &key) const;
    // From now on every read of rs gives text.
    void LangResourceStr(const TResourceString &rs, const QString &text) const { rs.setText(text); }

    // Parses one language file's content (for the loader and tests); malformed lines are skipped.
    static QHash<QString, QString> parseLanguageFile(const QByteArray &content);

Q_SIGNALS:
    // After SwitchInterfaceLanguage has translated the resource strings: windows re-read their texts.
    void languageChanged(const QString &code);

private:
    QString m_folder;
    QString m_language = QStringLiteral("fr");
    QHash<QString, QString> m_texts;
};

// The program-wide language manager.
TLanguageManager &LanguageManager();

// Re-reads every resource string from the language manager, in the processing order, each
// lookup's default being the string's current text (a key missing in the language keeps the
// previous text).
void TranslateResourceStrings();

// Switches the interface language ("fr" or "en"): loads the language, sets InterfaceLanguage
// (foundation/Globals.h) and
// translates every resource string. Returns false when the language file could not be read
// (the texts then stay as they are for a language other than French).
bool SwitchInterfaceLanguage(const QString &code);

// Qt's own texts (standard buttons, file dialogs) in that language: Qt's translation "qtbase_<code>"
// from QLibraryInfo::TranslationsPath replaces the one installed before. False when Qt has none for
// the language (English: Qt's own texts).
bool InstallQtTranslations(const QString &code);
