#include "fuzz/FuzzSupport.h"

#include "platform/messages/Messages.h"
#include "platform/workbook/Workbook.h"
#include "tests/platform/workbook/WorkbookTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define TARSEL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARSEL_ASAN 1
#endif
#endif

namespace fuzz {

namespace {

bool gReplaying = false;

class QuietMessages : public ui::IMessages
{
public:
    int messageDlg(const QString &, ui::MsgType, int buttons, const QString &) override
    {
        return buttons & ui::mbCancel ? ui::mrCancel : ui::mrOk;
    }
    bool inputQuery(const QString &, const QString &, QString &, bool) override { return false; }
};

} // namespace

void init()
{
    static int argc = 1;
    static char name[] = "tarsel-fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *app = nullptr;
    if (app)
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    app = new QCoreApplication(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    static QuietMessages quiet;
    ui::setMessages(&quiet);
}

QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

// The files writeTemp made, removed when the process ends normally.
std::vector<QString> &tempFiles()
{
    static std::vector<QString> files;
    return files;
}

QString writeTemp(const QString &name, const QByteArray &content)
{
    const QString path = QDir::tempPath() + QStringLiteral("/tarsel-fuzz-%1-").arg(getpid()) + name;
    if (std::find(tempFiles().begin(), tempFiles().end(), path) == tempFiles().end()) {
        if (tempFiles().empty())
            std::atexit([] {
                for (const QString &f : tempFiles())
                    QFile::remove(f);
            });
        tempFiles().push_back(path);
    }
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(content) != content.size())
        fail("cannot write the input file", path);
    return path;
}

QString workbookInput(const QByteArray &input, const QString &suffix, const QString &templateFolder,
                      const QString &defaultPart)
{
    if (input.startsWith("PK") || input.startsWith("\xD0\xCF\x11\xE0"))
        return writeTemp(QStringLiteral("input.") + suffix, input);
    std::vector<std::pair<QString, QByteArray>> parts;
    if (!input.startsWith("--part ")) {
        parts.emplace_back(defaultPart, input);
    } else {
        // Each part runs from the line after its "--part NAME" to the next such line.
        qsizetype pos = 0;
        while (pos < input.size()) {
            const qsizetype eol = input.indexOf('\n', pos);
            const qsizetype start = eol < 0 ? input.size() : eol + 1;
            const QByteArray name = input.mid(pos + 7, start - pos - 7).trimmed();
            const qsizetype next = input.indexOf("\n--part ", start);
            const qsizetype end = next < 0 ? input.size() : next;
            if (!name.isEmpty())
                parts.emplace_back(QString::fromUtf8(name), input.mid(start, end - start));
            pos = next < 0 ? input.size() : next + 1;
        }
    }
    const QString path = writeTemp(QStringLiteral("input.") + suffix, QByteArray());
    try {
        wbtest::zipParts(parts, path, wbtest::fixture(templateFolder));
    } catch (const std::runtime_error &) {
        return path;   // a part name libzip refuses: the empty file is an input too
    }
    return path;
}

void readWorkbook(const QString &path)
{
    using namespace workbook;
    Refusals<WorkbookError>::run([&] {
        const OpenOptions limits;
        const std::unique_ptr<Workbook> book = Workbook::open(path);
        for (int s = 0; s < book->sheetCount(); ++s) {
            const std::unique_ptr<RowReader> reader = book->rows(s);
            Row row;
            int last = -1;
            while (reader->next(row)) {
                if (row.index <= last || row.index >= limits.maxRows)
                    fail("row index out of order or beyond the sheet", QStringLiteral("row %1 after %2").arg(row.index).arg(last));
                if (row.columnCount() > limits.maxColumns)
                    fail("row wider than the column limit", QString::number(row.columnCount()));
                last = row.index;
                for (const Cell &c : row.cells)
                    if (c.type == CellType::Date)
                        (void)c.dateTime();
            }
            SheetRows sheet(*book, s);
            const int lastData = sheet.lastDataRow();
            if (lastData >= 0)
                (void)sheet.row(lastData);
            (void)sheet.columnCount();
        }
    });
}

void fail(const char *what, const QString &detail)
{
    std::fprintf(stderr, "FINDING: %s\n%s\n", what, detail.toUtf8().constData());
    std::fflush(stderr);
    std::abort();
}

void noteRefusal(const std::exception *e)
{
    // Memory running out is no refusal, whatever the message it ends in (a parser's "could not
    // allocate", a std::bad_alloc caught and passed on as text). Looked for through Qt, which the
    // fuzzer does not instrument: it would otherwise learn these words and put them in its inputs.
    const QString text = e ? QString::fromUtf8(e->what()) : QString();
    if (text.contains(QLatin1String("Could not allocate memory")) || text.contains(QLatin1String("std::bad_alloc")))
        fail("memory ran out", text);
    if (gReplaying)
        std::fprintf(stderr, "  refused: %s\n", e ? e->what() : "(no message)");
}

} // namespace fuzz

#ifdef TARSEL_ASAN
#include <sanitizer/lsan_interface.h>
#endif

#if defined(TARSEL_ASAN) && !defined(TARSEL_LIBFUZZER)
// Memory guard of the replays under AddressSanitizer (an address-space limit would stop its shadow).
extern "C" const char *__asan_default_options() { return "hard_rss_limit_mb=2048:allocator_may_return_null=0"; }
#endif

#ifndef TARSEL_LIBFUZZER
// Replays every file named, and every file under the folders named, in name order. A file named
// "*.qz" holds its input compressed by qCompress (inputs too big to keep as they are: a 200 MB line).
int main(int argc, char **argv)
{
#ifndef TARSEL_ASAN
    // Memory guard: an input that wants more ends in std::bad_alloc, a finding.
    const rlim_t limit = rlim_t(2) << 30;
    const struct rlimit rl = {limit, limit};
    setrlimit(RLIMIT_AS, &rl);
#endif
    fuzz::gReplaying = true;
    std::vector<QString> files;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QFile::decodeName(argv[i]);
        if (QFileInfo(arg).isDir()) {
            QDirIterator it(arg, QDir::Files, QDirIterator::Subdirectories);
            std::vector<QString> found;
            while (it.hasNext())
                found.push_back(it.next());
            std::sort(found.begin(), found.end());
            files.insert(files.end(), found.begin(), found.end());
        } else {
            files.push_back(arg);
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "replay: no input given\n");
        return 2;
    }
    bool leaked = false;
    for (const QString &path : files) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "replay: cannot read %s\n", qPrintable(path));
            return 2;
        }
        const QByteArray data = path.endsWith(QLatin1String(".qz")) ? qUncompress(f.readAll()) : f.readAll();
        std::fprintf(stderr, "replay %s (%lld bytes)\n", qPrintable(path), (long long)data.size());
        QElapsedTimer t;
        t.start();
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(data.constData()), size_t(data.size()));
        std::fprintf(stderr, "  done in %lld ms\n", (long long)t.elapsed());
#ifdef TARSEL_ASAN
        // Checked after each input until one leaks (later checks would show the same leak again), so
        // that a leak names the input that made it.
        if (!leaked && __lsan_do_recoverable_leak_check()) {
            std::fprintf(stderr, "replay: leak after %s\n", qPrintable(path));
            leaked = true;
        }
#endif
    }
    return leaked ? 1 : 0;
}
#endif
