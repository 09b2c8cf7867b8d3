// The pieces of the import run on small inputs: delimiter detection, reconcile, field splitting,
// replacement groups, helper chains, and the driver's results and events.

#include "importer/ImportRun.h"
#include "imports/SalesLevel.h"
#include "platform/error/Error.h"
#include "platform/messages/Messages.h"
#include "platform/workbook/TextFile.h"
#include "platform/workbook/Workbook.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

struct DelimCase { const char *sample; const char *candidates; QChar expected; };

TEST(ImportRunInput, DetectDelimiter)
{
    const DelimCase cases[] = {
        {"a,b;c", "", u','},            // equal counts: the earlier candidate
        {"a;b;c,d", "", u';'},
        {"a\tb", "tab|", u'\t'},       // the word tab names the TAB character
        {"a\tb", "$09", u'\t'},
        {"abc", "", QChar(0)},          // no candidate at all
        {"a|b|c;d", "|;", u'|'},
    };
    for (const DelimCase &c : cases)
        EXPECT_EQ(TImportRun::DetectDelimiter(QString::fromUtf8(c.sample), QString::fromUtf8(c.candidates)), c.expected)
            << c.sample;
    EXPECT_THROW(TImportRun::DetectDelimiter(QStringLiteral("a"), QString(51, u';')), EImporterException);
}

TEST(ImportRunInput, ReconcileKeepsQuotedBreaksInOneLine)
{
    EXPECT_EQ(TImportRun::ReconcileCsvText(QStringLiteral("a;\"x\r\ny\";b\r\nc;d\r\n")),
              QStringLiteral("a;\"x\x01y\";b\r\nc;d\r\n"));
    EXPECT_EQ(TImportRun::ReconcileCsvText(QStringLiteral("\"a\"\"\nb\"\n")), QStringLiteral("\"a\"\"\x01" "b\"\n"));
    // Longest line 10: a 4-character line joins the 6-character one after it.
    EXPECT_EQ(TImportRun::ReconcileFixText(QStringLiteral("0123456789\r\nabcd\r\nefghij\r\nklm")),
              QStringLiteral("0123456789\r\nabcd efghij\r\nklm"));
}

// The fields themselves are the shared splitter's (platform/text, SplitQuotedLine); the column count
// keeps its own closing rule.
TEST(ImportRunInput, CsvFieldCount)
{
    EXPECT_EQ(TImportRun::CountCsvFields(QString(), u';', u'"'), 1);
    EXPECT_EQ(TImportRun::CountCsvFields(QStringLiteral("a;\"b;c\";d"), u';', u'"'), 3);
    EXPECT_EQ(TImportRun::CountCsvFields(QStringLiteral("a;\"b\"\";c\";d"), u';', u'"'), 3);
}

// The journal names the first line that is not UTF-8: overlong forms, surrogates, code points past
// U+10FFFF, a lone continuation byte and a sequence cut by the end of the file are not UTF-8; a sequence
// across the reading chunks (1 MiB) is, and so is a UTF-16 file whatever the filter says.
TEST(ImportRunInput, FirstLineThatIsNotUtf8)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto lineOf = [&](const QByteArray &bytes) {
        const QString path = dir.filePath(QStringLiteral("t.csv"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        f.close();
        return TImportRun::FirstInvalidUtf8Line(path);
    };
    struct Case { QByteArray bytes; qint64 line; };
    const Case cases[] = {
        {"a\nb\n", 0},
        {"\xEF\xBB\xBFz\xC3\xA9\n\xE2\x82\xAC\n\xF0\x9F\x98\x80", 0},
        {"a\nb\nRelev\xE9\n\xE9", 3},
        {"\xC0\xAF", 1},
        {"x\n\xE0\x80\xAF", 2},
        {"\xED\xA0\x80", 1},
        {"\xF4\x90\x80\x80", 1},
        {"\x80", 1},
        {"ok\n\xE2\x82", 2},
        {QByteArray("\xFF\xFE", 2) + QByteArray("a\0\xE9\0", 4), 0},
        {QByteArray(), 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(lineOf(c.bytes), c.line) << c.bytes.toHex().toStdString();
    QByteArray across((1 << 20) - 1, 'a');
    across += "\xE2\x82\xAC\n\xE2\x82";
    EXPECT_EQ(lineOf(across), 2);
    EXPECT_EQ(TImportRun::FirstInvalidUtf8Line(dir.filePath(QStringLiteral("absent.csv"))), -1);
}

// The quick first-character test of "^x..." patterns, the patterns answered without the engine
// (fixed sequences of characters and classes) and the subjects matched without PCRE's UTF check
// must answer as the expression itself does: quantified or alternative first characters, case
// folding beyond ASCII (the Kelvin sign folds to k, the long s to s), "$" before a final "\n",
// \s \d \w beyond ASCII, surrogate pairs and empty subjects, for tests and field checks alike.
TEST(ImportRunInput, QuickPatternTestsAgreeWithTheExpression)
{
    TImporter engine;
    TImportRun run(engine);
    const char *patterns[] = {"/i/^total", "^total", "^t?otal", "^t*x", "^t{0,1}otal", "^t|otal", "/i/^k",
                              "^9", "!^total", "/i/^s.*", "^(total)", "total$",
                              "^[A-Z]{2}[A-Z0-9]{3}[0-9]{7}$", "/i/^[A-Z]{2}[A-Z0-9]{3}[0-9]{7}$", "/i/^isrc$",
                              "[\\s\\x{00A0}]", "[\\s\\xA0]", "\\s", "\\d{2}", "\\w$", "^\\w", "[a-c_-]x",
                              "/i/[k]", "/i/s", "^$", "^", "$", "", "!^$", "a\\.b", "[\\x{00E9}]", "\\x{2000}",
                              "^[0-9]{2}/[0-9]{2}/[0-9]{4}$", "/i/^plate-forme", "/i/^montant", "x{2}$",
                              "[^a]", "[]a]", "a{2,}", "a{,2}", "^a{0}", "\\bx", "[[:alpha:]]", "a#b",
                              // Escapes inside classes and ranges; a "-" first, last or escaped.
                              "^[\\x41-Z]$", "[\\x30-\\x39]", "^[\\x{0041}-\\x{005A}]", "[A-\\x5A]", "[\\d-]",
                              "[-\\d]", "[\\s-]x", "[a\\-z]", "[-a]", "[a-]", "[\\w-]", "[-\\s]", "[!--]",
                              "[\\--9]", "[%--]", "/i/[\\x41-Z]", "/i/^[a-\\x7A]$", "[\\x20-\\x7E]x",
                              "[\\x{00E0}-\\x{00FF}]", "[\\x{00E9}\\d]", "[\\]-a]", "[Z-a]", "/i/[Z-a]",
                              "[\\x00-\\x1F]", "^[\\x2D]$", "[\\s\\d]{2}"};
    QString subjects[] = {QStringLiteral("Total;;"), QStringLiteral("total"), QStringLiteral("TOTAL"),
                          QStringLiteral("otal"),    QStringLiteral(" total"), QString(),
                          QStringLiteral("x"),        QString(QChar(0x212A)) + QStringLiteral("elvin"),
                          QStringLiteral("9 lines"),  QString(QChar(0x017F)) + QStringLiteral("ub"),
                          QStringLiteral("😀 total"), QStringLiteral("tx"),
                          QStringLiteral("FRX000000001"), QStringLiteral("frx000000001"), QStringLiteral("FRX000000001\n"),
                          QStringLiteral("FRX000000001\r"), QStringLiteral("FRX000000001\n\n"), QStringLiteral("FRX00000001"),
                          QStringLiteral("FRX0000000012"), QStringLiteral("FR" "\u212A" "000000001"),
                          QStringLiteral("ISRC"), QStringLiteral("isrc\n"), QStringLiteral("1 234,50"),
                          QStringLiteral("1\u00A0234,50"), QStringLiteral("1\u2000234"), QStringLiteral("141,57"),
                          QStringLiteral("\t"), QStringLiteral("\n"), QStringLiteral("\u00E9"), QStringLiteral("a.b"),
                          QStringLiteral("axb"), QStringLiteral("_x"), QStringLiteral("-x"), QStringLiteral("dx"),
                          QStringLiteral("\u00E9\n"), QStringLiteral("01/02/2024"), QStringLiteral("1/02/2024"),
                          QStringLiteral("Plate-Forme"), QStringLiteral("xx\n"), QStringLiteral("a#b"), QStringLiteral("aa")};
    QStringList all(std::begin(subjects), std::end(subjects));
    // Every single character of the first 256 and a few beyond: what \s \d \w and the classes hold.
    for (char16_t c : {0x85, 0xA0, 0xE9, 0x17F, 0x1680, 0x2000, 0x2028, 0x212A, 0x3000, 0xFEFF, 0xFF10})
        all << QString(QChar(c));
    for (int c = 0; c < 256; ++c)
        all << QString(QChar(c)) << QString(QChar(c)) + QStringLiteral("x");
    int quick = 0;
    for (const char *pattern : patterns) {
        const QString expression = QString::fromUtf8(pattern);
        for (const TImportRun::TestPattern &p : {run.CompileTest(expression), run.CheckPattern(expression)}) {
            quick += p.quick != nullptr;
            for (const QString &s : all)
                EXPECT_EQ(p.matches(s), p.re->match(s).hasMatch())
                    << pattern << " on " << s.toStdString() << " (" << (s.isEmpty() ? 0 : s[0].unicode()) << ")";
        }
    }
    // The shapes the filters use most are answered without the engine.
    for (const char *pattern : {"^[A-Z]{2}[A-Z0-9]{3}[0-9]{7}$", "/i/^isrc$", "[\\s\\x{00A0}]", "^$", "!^total",
                                "^[\\x41-Z]$", "[\\x30-\\x39]", "[-\\d]", "[\\d\\-]", "[a-]"})
        EXPECT_NE(run.CompileTest(QString::fromUtf8(pattern)).quick, nullptr) << pattern;
    for (const char *pattern : {"^t?otal", "/i/^s.*", "a{0,2}", "a{2,}", "[^a]", "/i/\\x{00E9}"})
        EXPECT_EQ(run.CompileTest(QString::fromUtf8(pattern)).quick, nullptr) << pattern;
    EXPECT_GT(quick, 70);
}

// Replacing helpers remember what they made of recent texts: repeated and new texts, in any order,
// give what a first run of the expression gives.
TEST(ImportRunHelpers, RememberedReplacementsAgreeWithTheExpression)
{
    TImporter engine;
    TImportRun run(engine);
    struct Helper { impHelpersType type; const char *find, *replace, *otherwise; };
    const Helper helpers[] = {{htRegexElse, "(?i)(spotify|deezer)", "1", "0"},
                              {htRegexElse, "^(a)(b)?", "<$1$2>", "$0"},
                              {htRegex, "[\\s\\x{00A0}]", "", ""},
                              {htRegex, "(\\d+)", "[$1]", ""}};
    QStringList texts = {"Spotify", "Deezer", "Qobuz", "Apple Music", "spotify", "ab", "a", "b", "1 2", "1\u00A02",
                         "", "x9y", "Spotify"};
    for (int i = 0; i < 600; ++i) // many different texts, then the repeated ones again
        texts << QString::number(i) + QStringLiteral(" ") << texts[i % 13];
    for (const Helper &d : helpers) {
        TImpOwnedList<TImpHelper> chain;
        auto *h = new TImpHelper;
        h->fWhen = hwAfterRead;
        h->fType = d.type;
        h->fFind = QString::fromUtf8(d.find);
        h->fReplace = QString::fromUtf8(d.replace);
        h->fReplaceElse = QString::fromUtf8(d.otherwise);
        chain.Add(h);
        const QRegularExpression re(h->fFind, QRegularExpression::DotMatchesEverythingOption);
        for (const QString &t : texts) {
            QString expected = t;
            if (re.match(t).hasMatch())
                expected = TImportRun::RegexReplace(t, re, h->fReplace);
            else if (d.type == htRegexElse && !h->fReplaceElse.contains(u'$'))
                expected = h->fReplaceElse;
            EXPECT_EQ(run.ApplyHelpers(nullptr, hwAfterRead, &chain, QVariant(t)), QVariant(expected))
                << d.find << " on " << t.toStdString();
        }
    }
}

TEST(ImportRunHelpers, ReplacementGroups)
{
    const QRegularExpression re(QStringLiteral("(\\d+)-(\\d+)"));
    EXPECT_EQ(TImportRun::RegexReplace(QStringLiteral("12-34 5-6"), re, QStringLiteral("$2/$1")), QStringLiteral("34/12 6/5"));
    EXPECT_EQ(TImportRun::RegexReplace(QStringLiteral("12-34"), re, QStringLiteral("\\2\\1")), QStringLiteral("3412"));
    EXPECT_EQ(TImportRun::RegexReplace(QStringLiteral("12-34"), re, QStringLiteral("${1}0")), QStringLiteral("120"));
    EXPECT_EQ(TImportRun::RegexReplace(QStringLiteral("12-34"), re, QStringLiteral("$$1\\\\")), QStringLiteral("$1\\"));
    EXPECT_EQ(TImportRun::RegexReplace(QStringLiteral("a b"), QRegularExpression(QStringLiteral("\\s*")), QStringLiteral("")),
              QStringLiteral("ab"));
}

// A chain over a Boolean value that ends in Null gives '', and a float turned into text by a
// replacement comes back a float.
TEST(ImportRunHelpers, StartingTypeIsRestored)
{
    TImporter engine;
    TImportRun run(engine);
    TImpOwnedList<TImpHelper> helpers;
    auto *h = new TImpHelper;
    h->fWhen = hwAfterRead;
    h->fType = htLookup; // no table: Null
    helpers.Add(h);
    EXPECT_EQ(run.ApplyHelpers(nullptr, hwAfterRead, &helpers, QVariant(true)), QVariant(QString()));

    TImpOwnedList<TImpHelper> strip;
    auto *r = new TImpHelper;
    r->fWhen = hwAfterRead;
    r->fType = htRegex;
    r->fFind = QStringLiteral("5$");
    r->fReplace = QStringLiteral("7");
    strip.Add(r);
    const QVariant v = run.ApplyHelpers(nullptr, hwAfterRead, &strip, QVariant(1.25));
    EXPECT_EQ(v.metaType().id(), QMetaType::Double);
    EXPECT_DOUBLE_EQ(v.toDouble(), 1.27);
    // Helpers of another phase do nothing.
    EXPECT_EQ(run.ApplyHelpers(nullptr, hwBeforePost, &strip, QVariant(1.25)), QVariant(1.25));
}

TEST(ImportRunHelpers, EvalErrorNamesTheExpression)
{
    TImporter engine;
    TImportRun run(engine);
    TImpOwnedList<TImpHelper> helpers;
    auto *h = new TImpHelper;
    h->fWhen = hwAfterRead;
    h->fType = htEval;
    helpers.Add(h);
    EXPECT_DOUBLE_EQ(run.ApplyHelpers(nullptr, hwAfterRead, &helpers, QStringLiteral("2*3+1")).toDouble(), 7.0);
    try {
        run.ApplyHelpers(nullptr, hwAfterRead, &helpers, QStringLiteral("2**3"));
        FAIL() << "no error";
    } catch (const EImporterException &e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Helper.eval: "))) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QStringLiteral("2**3")));
    }
}

// --- The driver ----------------------------------------------------------------------------------

class ImportRunDriver : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    TImporter engine;
    TSalesGlobals globals;
    QStringList events, log, posted;
    ui::ScopedRecordingMessages messages;

    void SetUp() override { RegisterSalesLevel(engine, globals); }

    QString write(const QString &name, const QByteArray &data)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
        return path;
    }

    void load(const QByteArray &zones, const QByteArray &filterAttrs = "type=\"csv\" delim=\";\"")
    {
        engine.LoadFilterFromData("<tarselsalesfilter><filter " + filterAttrs + "/>" + zones + "</tarselsalesfilter>",
                                  QStringLiteral("test"));
    }

    impProcessResultStatus run(bool checkOnly = false, int maxLigne = 0,
                               std::function<void(TImporter *, impProgressEventType)> extra = {})
    {
        return engine.DoImport(
            checkOnly, maxLigne,
            [this](TImporter *, const QString &m, bool isDebug, int) {
                if (!isDebug)
                    log << m;
            },
            [this, extra](TImporter *e, impProgressEventType pet) {
                events << QString::number(int(pet));
                if (extra)
                    extra(e, pet);
            },
            [this](TImporter *e, TImpZone *z) {
                posted << QStringLiteral("%1:%2").arg(e->currligne).arg(z->FindField(QStringLiteral("isrc"))->Value.toString());
            });
    }
};

const QByteArray kIsrcZone = "<zones><zone name=\"V\" level=\"sales\" col=\"1\" ghregex=\"^isrc$\">"
                             "<field name=\"isrc\" col=\"1\" ghregex=\"^isrc$\"/>"
                             "<newrec><condition type=\"always\"/></newrec></zone></zones>";

TEST_F(ImportRunDriver, EmptyFileList)
{
    load(kIsrcZone);
    EXPECT_EQ(run(), prsFatalError);
    EXPECT_EQ(engine.status_action, QStringLiteral("Aucun fichier à traiter"));
    EXPECT_EQ(events, (QStringList{"0", "0"}));
    EXPECT_EQ(log, (QStringList{"Aucun fichier à traiter"}));
}

TEST_F(ImportRunDriver, LastFileUnreadable)
{
    load(kIsrcZone);
    engine.AddFileName(write("a.csv", "isrc\nA1\n"));
    engine.AddFileName(write("b.csv", "isrc\nB1\n"));
    engine.AddFileName(dir.filePath("none.csv"));
    EXPECT_EQ(run(), prsFileLoadError);
    EXPECT_TRUE(engine.status_action.startsWith(QStringLiteral("Erreur de lecture du fichier : none.csv : ")));
    EXPECT_EQ(posted, (QStringList{"1:A1", "1:B1"}));
}

TEST_F(ImportRunDriver, MaxLigneAndCheckOnly)
{
    load(kIsrcZone);
    QByteArray text = "isrc\n";
    for (int i = 0; i < 100; ++i)
        text += "X" + QByteArray::number(i) + "\n";
    engine.AddFileName(write("a.csv", text));
    EXPECT_EQ(run(false, 5), prsOk);
    EXPECT_EQ(posted.size(), 4);
    EXPECT_EQ(posted.last(), QStringLiteral("4:X3")); // lines 0 to 4 only
}

TEST_F(ImportRunDriver, CheckOnlyPostsNothing)
{
    load(kIsrcZone);
    engine.AddFileName(write("a.csv", "isrc\nA1\nA2\n"));
    EXPECT_EQ(run(true), prsOk);
    EXPECT_TRUE(posted.isEmpty());
}

TEST_F(ImportRunDriver, UserAbortPostsThePendingRecord)
{
    load(kIsrcZone);
    QByteArray text = "isrc\n";
    for (int i = 1; i < 100; ++i)
        text += "X" + QByteArray::number(i) + "\n";
    engine.AddFileName(write("a.csv", text));
    const auto r = run(false, 0, [](TImporter *e, impProgressEventType pet) {
        if (pet == petNewline && e->currligne == 56)
            e->UserAbort = true;
    });
    EXPECT_EQ(r, prsUserAbort);
    EXPECT_EQ(engine.status_action, QStringLiteral("Interruption utilisateur ligne 57"));
    // Line 56 is not read into the record once the abort is asked; the record it closed is the last.
    EXPECT_EQ(posted.size(), 55);
    EXPECT_EQ(posted.last(), QStringLiteral("56:X55"));
}

TEST_F(ImportRunDriver, HeadersNotFoundWithinMaxHeader)
{
    load(kIsrcZone);
    QByteArray text;
    for (int i = 0; i < 30; ++i)
        text += "nothing\n";
    engine.AddFileName(write("a.csv", text));
    EXPECT_EQ(run(), prsHeadersNotFound);
    EXPECT_EQ(engine.currligne, 19);
    EXPECT_TRUE(log.contains(QStringLiteral("En-têtes non trouvés")));
}

TEST_F(ImportRunDriver, NegatedSkipTransformerLeavesHeaderLinesAlone)
{
    load("<transformer section=\"BODY\" find=\"!^\\d\" action=\"skipline\"/>" + kIsrcZone);
    engine.AddFileName(write("a.csv", "isrc\n1a\nxx\n2b\n"));
    EXPECT_EQ(run(), prsOk);
    EXPECT_EQ(posted, (QStringList{"3:1a", "3:2b"}));
}

// Any error of the program met during the run, whatever its class, ends the run the same way: the
// bare message in status_action, and an importer error that says where it happened.
const std::function<void()> kRunFailures[] = {
    [] { throw EImporterException(QStringLiteral("panne")); },
    [] { throw EConvertError(QStringLiteral("panne")); },
    [] { throw workbook::WorkbookError(QStringLiteral("panne")); },
    [] { throw workbook::TextFileError(QStringLiteral("panne")); },
    [] { throw tarsel::Error(QStringLiteral("panne")); },
};

class ImportRunFailure : public ImportRunDriver, public ::testing::WithParamInterface<size_t>
{
};

TEST_P(ImportRunFailure, AnyErrorEndsTheRunWithItsPlace)
{
    load(kIsrcZone);
    engine.AddFileName(write("a.csv", "isrc\nA1\nA2\n"));
    try {
        run(false, 0, [](TImporter *e, impProgressEventType pet) {
            if (pet == petNewline && e->currligne == 2)
                kRunFailures[GetParam()]();
        });
        ADD_FAILURE() << "the run went on";
    } catch (const EImporterException &e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("panne [fichier \"a.csv\", ligne 3"))) << e.message().toStdString();
    }
    EXPECT_EQ(engine.status_action, QStringLiteral("panne"));
}

INSTANTIATE_TEST_SUITE_P(EveryErrorClass, ImportRunFailure, ::testing::Range(size_t(0), std::size(kRunFailures)));

TEST_F(ImportRunDriver, EveryNthLineOfZeroIsRefused)
{
    load("<zones><zone name=\"V\" level=\"sales\" col=\"1\"><field name=\"isrc\" col=\"1\"/>"
         "<newrec><condition type=\"everynthline\" nthline=\"3\"/></newrec></zone></zones>");
    engine.Zones[0]->fNewrecConditions[0]->NthLineModulo = 0;
    engine.AddFileName(write("a.csv", "a\nb\n"));
    EXPECT_THROW(run(), EImporterException);
}

TEST_F(ImportRunDriver, EveryNthLineCountsFromTheFirstDataLine)
{
    load("<zones><zone name=\"V\" level=\"sales\" col=\"1\"><field name=\"isrc\" col=\"1\"/>"
         "<newrec><condition type=\"everynthline\" nthline=\"3\"/></newrec></zone></zones>");
    engine.AddFileName(write("a.csv", "a\nb\nc\nd\ne\nf\ng\n"));
    EXPECT_EQ(run(), prsOk);
    // Records start on lines 0, 3 and 6; a later line's value overwrites an earlier one.
    EXPECT_EQ(posted, (QStringList{"3:c", "6:f", "6:g"}));
}

TEST_F(ImportRunDriver, ChangeConditionGroupsLines)
{
    load("<zones><zone name=\"V\" level=\"sales\" col=\"1\"><field name=\"isrc\" col=\"1\"/>"
         "<field name=\"units\" col=\"2\"/>"
         "<newrec><condition type=\"change\" field=\"isrc\"/></newrec></zone></zones>");
    engine.AddFileName(write("a.csv", "A;1\nA;2\n;3\nB;4\n"));
    EXPECT_EQ(run(), prsOk);
    EXPECT_EQ(posted, (QStringList{"3:A", "3:B"}));
}

TEST_F(ImportRunDriver, StreamReaderReadsDelimitedLines)
{
    load(kIsrcZone, "type=\"csv\" delim=\";\" engine=\"stream.utf8\"");
    engine.AddFileName(write("a.csv", "isrc\nS1\nS2\n"));
    EXPECT_EQ(run(), prsOk);
    EXPECT_EQ(posted, (QStringList{"2:S1", "2:S2"}));
    EXPECT_TRUE(messages.rec.shown.isEmpty());
}

TEST_F(ImportRunDriver, DelimitedFieldsAtEveryOffset)
{
    // Separators found eight characters at a time: fields of every width, separators at every place
    // of a block, lines shorter and longer than a block, an empty last field.
    const char *names[] = {"isrc", "title", "artists", "releasetitle", "label", "platform_text", "offer_text", "codeclient"};
    QByteArray zone = "<zones><zone name=\"V\" level=\"sales\" col=\"1\">";
    for (int c = 0; c < 8; ++c)
        zone += QByteArray("<field name=\"") + names[c] + "\" col=\"" + QByteArray::number(c + 1) + "\"/>";
    zone += "<newrec><condition type=\"always\"/></newrec></zone></zones>";
    load(zone);
    QByteArray file;
    QStringList lines;
    for (int n = 0; n < 40; ++n) {
        QString line;
        for (int c = 0; c < 8; ++c) {
            if (c)
                line += u';';
            if (!(c == 7 && n % 5 == 0))
                line += QString(1 + (n * (c + 3)) % 11, QChar(u'a' + c));
        }
        lines << line;
        file += line.toUtf8() + "\n";
    }
    engine.AddFileName(write("w.csv", file));
    QStringList got;
    const auto r = engine.DoImport(false, 0, {}, {}, [&](TImporter *, TImpZone *z) {
        QStringList fields;
        for (const char *name : names)
            fields << z->FindField(QString::fromLatin1(name))->Value.toString();
        got << fields.join(u';');
    });
    EXPECT_EQ(r, prsOk);
    EXPECT_EQ(got, lines);
}

TEST_F(ImportRunDriver, MemoryMapReadsTheFilterEncoding)
{
    load(kIsrcZone, "type=\"csv\" delim=\";\" engine=\"memorymap\"");
    engine.AddFileName(write("a.csv", "\xEF\xBB\xBFisrc\nM\xC3\xA9\n"));
    EXPECT_EQ(run(), prsOk);
    EXPECT_EQ(posted, (QStringList{QStringLiteral("1:Mé")}));
}

} // namespace
