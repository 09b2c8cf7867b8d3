// Every error class of the program derives from the root: one catch by the root takes each of them
// with its message, and the one text helper gives that message. A class that goes back to deriving
// from std::exception on its own would escape the catch sites that rely on the root.

#include "catalogue/BrellExporter.h"
#include "foundation/Cipher.h"
#include "platform/text/Currency.h"
#include "foundation/DataModule.h"
#include "foundation/SendMail.h"
#include "foundation/Utils_Registry.h"
#include "importer/ImpTypes.h"
#include "importer/SsExpEval.h"
#include "platform/error/Error.h"
#include "platform/net/Http.h"
#include "platform/pascalscript/PascalScript.h"
#include "platform/pascalscript/Value.h"
#include "platform/pg/PgError.h"
#include "platform/workbook/TextFile.h"
#include "platform/workbook/Workbook.h"
#include "platform/zip/Zip.h"
#include "statements/WebPlatform.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include <functional>

namespace {

struct RootCase {
    const char *name;
    std::function<void(const QString &)> raise;
};

template <class E> RootCase raising(const char *name)
{
    return {name, [](const QString &m) { throw E(m); }};
}

TEST(ErrorRoot, EveryErrorClassIsCaughtByTheRootWithItsMessage)
{
    const RootCase cases[] = {
        raising<net::NetError>("net::NetError"),
        {"net::HttpError", [](const QString &) { throw net::HttpError(500, "body", QStringLiteral("https://h/p")); }},
        {"pg::PgError", [](const QString &m) { throw pg::PgError(pg::PgError::Kind::Usage, m); }},
        raising<workbook::WorkbookError>("workbook::WorkbookError"),
        raising<workbook::TextFileError>("workbook::TextFileError"),
        raising<ziparchive::ZipError>("ziparchive::ZipError"),
        raising<pascalscript::ScriptError>("pascalscript::ScriptError"),
        raising<pascalscript::RegistrationError>("pascalscript::RegistrationError"),
        raising<pascalscript::ConversionError>("pascalscript::ConversionError"),
        raising<ECipherError>("ECipherError"),
        raising<EConvertError>("EConvertError"),
        raising<EDataModuleError>("EDataModuleError"),
        raising<ESendMail>("ESendMail"),
        raising<EAssertionFailed>("EAssertionFailed"),
        raising<EBrellExporter>("EBrellExporter"),
        raising<EImporterException>("EImporterException"),
        raising<EFilterFileError>("EFilterFileError"),
        raising<EssError>("EssError"),
        raising<EssNoSuchName>("EssNoSuchName"),
        raising<EssExpressionError>("EssExpressionError"),
        raising<EWebPlatformError>("EWebPlatformError"),
    };
    const QString msg = QStringLiteral("Relevé € refusé");
    for (const RootCase &c : cases) {
        try {
            c.raise(msg);
            ADD_FAILURE() << c.name << ": nothing thrown";
        } catch (const tarsel::Error &e) {
            const QString expected = c.name == std::string("net::HttpError") ? QStringLiteral("HTTP 500 (https://h/p)") : msg;
            EXPECT_EQ(e.message(), expected) << c.name;
            EXPECT_EQ(QString::fromUtf8(e.what()), expected) << c.name;
            EXPECT_EQ(tarsel::errorText(e), expected) << c.name;
        } catch (...) {
            ADD_FAILURE() << c.name << ": not caught by the root";
        }
    }
}

// A class with a message() of its own hides the root's: its message and its what() can then disagree,
// and code holding the root sees another text than code holding the class.
TEST(ErrorRoot, NoClassButTheRootDefinesMessage)
{
    const QString root = QStringLiteral(TARSEL_SOURCE_DIR "/");
    const QRegularExpression definition(QStringLiteral("\\bmessage\\(\\)\\s*const\\b"));
    QStringList found;
    for (const char *folder : {"platform", "foundation", "catalogue", "importer", "imports", "statements", "tools", "app"}) {
        QDirIterator it(root + QLatin1String(folder), {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path == root + QLatin1String("platform/error/Error.h"))
                continue;
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
            if (definition.match(QString::fromUtf8(f.readAll())).hasMatch())
                found << path.mid(root.size());
        }
    }
    EXPECT_TRUE(found.isEmpty()) << found.join(QStringLiteral(", ")).toStdString();
}

} // namespace
