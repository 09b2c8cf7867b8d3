/*
 * Keeps the texts of the current interface language and puts them into the program's resource
 * strings. SwitchInterfaceLanguage drives the change: it loads the file, installs Qt's own
 * translation, rewrites the resource strings and emits languageChanged last, so that listeners
 * read the new texts. The shared state is the single manager from LanguageManager() together with
 * the global InterfaceLanguage.
 */
#include "foundation/LangConsts.h"
#include "foundation/Globals.h"

#include <QCoreApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

TLanguageManager::TLanguageManager(QObject *parent) : QObject(parent) {}

void TLanguageManager::setLanguageFolder(const QString &folder)
{
    m_folder = folder;
}

QHash<QString, QString> TLanguageManager::parseLanguageFile(const QByteArray &content)
{
    QHash<QString, QString> texts;
    QString all = QString::fromUtf8(content);
    // A byte order mark left here would become part of the first key, or hide the "#" of a first
    // comment line.
    if (all.startsWith(QChar(0xFEFF)))
        all.remove(0, 1);
    const QStringList lines = all.split(u'\n');
    for (QString line : lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const qsizetype tab = line.indexOf(u'\t');
        // Skips lines without a tab (-1) and lines with an empty key (0).
        if (tab <= 0)
            continue;
        const QString key = line.left(tab);
        QString text;
        const QString raw = line.mid(tab + 1);
        // One pass from left to right, so an escaped backslash followed by "n" gives a backslash
        // and the letter, not a line break. A single backslash at the end is kept.
        for (qsizetype i = 0; i < raw.size(); ++i) {
            if (raw[i] == u'\\' && i + 1 < raw.size()) {
                const QChar n = raw[++i];
                if (n == u't')
                    text += u'\t';
                else if (n == u'n')
                    text += u'\n';
                else if (n == u'\\')
                    text += u'\\';
                else {
                    text += u'\\';
                    text += n;
                }
            } else {
                text += raw[i];
            }
        }
        // When a key occurs twice, the later line wins.
        texts.insert(key, text);
    }
    return texts;
}

bool TLanguageManager::setLanguage(const QString &code)
{
    QString folder = m_folder;
    if (folder.isEmpty())
        folder = QCoreApplication::applicationDirPath() + QLatin1String("/lang");
    m_language = code;
    // Cleared before the file is opened, so a missing file cannot leave the previous language's
    // entries behind.
    m_texts.clear();
    QFile f(folder + u'/' + code + QLatin1String(".lng"));
    if (!f.open(QIODevice::ReadOnly))
        return code == QLatin1String("fr"); // French needs no file
    m_texts = parseLanguageFile(f.readAll());
    return true;
}

bool TLanguageManager::hasKey(const QString &key) const
{
    if (m_texts.contains(key))
        return true;
    return m_language == QLatin1String("fr") && FindResourceString(key);
}

QString TLanguageManager::LangText(const QString &key, const QString &def) const
{
    const auto it = m_texts.constFind(key);
    if (it != m_texts.constEnd())
        return it.value();
    if (m_language == QLatin1String("fr")) {
        if (const TResourceString *rs = FindResourceString(key))
            return rs->french();
    }
    return def;
}

TLanguageManager &LanguageManager()
{
    static TLanguageManager manager;
    return manager;
}

void TranslateResourceStrings()
{
    TLanguageManager &lm = LanguageManager();
    for (const TResourceString *rs : RegisteredResourceStrings()) {
        const QString t = lm.LangText(rs->key(), rs->text());
        lm.LangResourceStr(*rs, t);
    }
}

bool InstallQtTranslations(const QString &code)
{
    // Qt keeps only a pointer to an installed translator, so the object must live on after this
    // call and be removed before it is destroyed.
    static std::unique_ptr<QTranslator> installed;
    if (installed) {
        QCoreApplication::removeTranslator(installed.get());
        installed.reset();
    }
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QStringLiteral("qtbase_") + code.left(2), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false; // English, or a language Qt does not ship: Qt's own English texts
    QCoreApplication::installTranslator(translator.get());
    installed = std::move(translator);
    return true;
}

bool SwitchInterfaceLanguage(const QString &code)
{
    TLanguageManager &lm = LanguageManager();
    const bool ok = lm.setLanguage(code);
    InterfaceLanguage = code.left(2);
    InstallQtTranslations(InterfaceLanguage);
    TranslateResourceStrings();
    Q_EMIT lm.languageChanged(InterfaceLanguage);
    return ok;
}
