// The UPC-to-reference tool on a workbook made here: an unknown UPC, a reference known for another
// release, a release keeping its reference while the code is still added, a ref of blanks filled, a
// repeated pair, a UPC typed as a number, and rows with an empty UPC or reference skipped and logged.

#include "catalogue/Tool_ImportRefFromUPCLogic.h"
#include "catalogue/Tool_ImportRefFromUPC.h"
#include "platform/messages/Messages.h"
#include "platform/registry/Registry.h"
#include "platform/workbook/Workbook.h"
#include "platform/workbook/WorkbookWriter.h"

#include "tests/catalogue/records/SchemaDb.h"

#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <variant>

namespace {

using CellValue = std::variant<QString, double>;

// Feeds small workbooks to the import tool and compares its log and the stored codes and
// references with what is expected. SetUp seeds four releases; workbookOf writes the rows, run
// returns the log lines for that path, and refOf, codesOf and count read the database afterwards.
// The last two tests go through the dialog instead, which adds the log memo, the message shown on
// failure and the remembered file name.
class ImportRefFromUPC : public SchemaDbTest
{
protected:
    // The temporary folder is checked first because the workbooks are written there. The macro
    // stands before openSchemaDb, which needs the database.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        TARSEL_REQUIRE_DB();
        // The rows carry explicit keys, which a PostgreSQL sequence does not count, so fixsequence
        // is called for both tables before the tool inserts codes of its own. TAKEN is both the
        // ref of release 14 and a REF code.
        openSchemaDb(QStringLiteral(R"(
            INSERT INTO supports (idsupport, nom, ref) VALUES
                (10, 'Sans ref', NULL), (11, 'Ref de blancs', '   '), (12, 'Avec ref', 'KEEP'), (14, 'Autre', 'TAKEN');
            INSERT INTO codes (idcode, idsupport, codetype, code) VALUES
                (1, 10, 'UPC', '3760000000010'), (2, 11, 'UPC', '3760000000011'), (3, 12, 'UPC', '3760000000012'),
                (4, 14, 'REF', 'TAKEN');
            SELECT fixsequence('supports'), fixsequence('codes');
        )"));
    }
    // A workbook of the rows given under a header row.
    QString workbookOf(const QList<QPair<CellValue, CellValue>> &rows)
    {
        workbook::WorkbookWriter w;
        workbook::WorksheetWriter &s = w.addSheet();
        s.text(0, 0, QStringLiteral("UPC"));
        s.text(0, 1, QStringLiteral("Ref"));
        for (int i = 0; i < rows.size(); ++i) {
            // Pointers to both halves of the pair let one loop handle the two columns by index.
            const CellValue *cells[] = {&rows[i].first, &rows[i].second};
            for (int c = 0; c < 2; ++c) {
                if (const auto *t = std::get_if<QString>(cells[c])) {
                    // An empty text leaves its cell unwritten, so the tool meets a missing cell.
                    if (!t->isEmpty())
                        s.text(i + 1, c, *t);
                } else {
                    // A double goes in as a numeric cell. 3760000000011 is far below 2^53, so the
                    // thirteen digits survive exactly.
                    s.number(i + 1, c, std::get<double>(*cells[c]));
                }
            }
        }
        // The counter gives upc1.xlsx, upc2.xlsx and so on, so a second workbook in the same test
        // does not overwrite the first.
        const QString path = dir.filePath(QStringLiteral("upc%1.xlsx").arg(++m_files));
        w.save(path);
        return path;
    }
    // A failure in the tool leaves through this method as an exception, and the lines logged until
    // then are lost with it.
    QStringList run(const QString &file)
    {
        QStringList log;
        TImportRefFromUPC tool(*conn);
        // The callback holds a reference to log, which is declared before the tool and so outlives
        // it.
        tool.log = [&log](const QString &line) { log << line; };
        tool.run(file);
        return log;
    }
    QString refOf(int idsupport)
    {
        // A NULL ref comes back as an empty string, so this helper cannot tell NULL from an empty
        // ref.
        return conn->selectValue(QStringLiteral("SELECT ref FROM supports WHERE idsupport = %1").arg(idsupport)).toString();
    }
    QTemporaryDir dir;
    int m_files = 0;
};

} // namespace

TEST_F(ImportRefFromUPC, RegistersUnknownReferencesOfKnownUpcs)
{
    // The order matters. The first NEW10 row adds the code, and the same pair five rows later must
    // find it known. TAKEN is tried on release 11 before NEW11, so that release is still without a
    // reference when the numeric UPC arrives.
    const QString file = workbookOf({
        {QStringLiteral("3760000000010"), QStringLiteral("NEW10")},
        {QStringLiteral("9999999999999"), QStringLiteral("LOST")},
        {QStringLiteral(" 3760000000012 "), QStringLiteral("NEW12")},
        {QStringLiteral("3760000000011"), QStringLiteral("TAKEN")},
        {3760000000011.0, QStringLiteral("  NEW11 ")},
        {QStringLiteral("3760000000010"), QStringLiteral("NEW10")},
        {QString(), QStringLiteral("ORPHAN")},
        {QStringLiteral("3760000000012"), QString()},
    });
    EXPECT_EQ(run(file), (QStringList{
                             "UPC 3760000000010", "  Réf NEW10 inconnue, ajout", "    mise à jour du support",
                             "UPC 9999999999999", "  inconnu",
                             "UPC 3760000000012", "  Réf NEW12 inconnue, ajout",
                             "UPC 3760000000011", "  Réf TAKEN déjà connue",
                             "UPC 3760000000011", "  Réf NEW11 inconnue, ajout", "    mise à jour du support",
                             "UPC 3760000000010", "  Réf NEW10 déjà connue",
                             "Ligne 8 ignorée : UPC ou référence vide",
                             "Ligne 9 ignorée : UPC ou référence vide",
                         }));
    // codesOf lists the pairs as type:code. NEW10 stands once although its row came twice.
    EXPECT_EQ(codesOf(QStringLiteral("idsupport"), 10), (QStringList{"UPC:3760000000010", "REF:NEW10"}));
    EXPECT_EQ(codesOf(QStringLiteral("idsupport"), 11), (QStringList{"UPC:3760000000011", "REF:NEW11"}));
    EXPECT_EQ(codesOf(QStringLiteral("idsupport"), 12), (QStringList{"UPC:3760000000012", "REF:NEW12"}));
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM codes WHERE code IN ('LOST', 'ORPHAN', '') OR code IS NULL")), 0);
    EXPECT_EQ(refOf(10), QStringLiteral("NEW10"));
    EXPECT_EQ(refOf(11), QStringLiteral("NEW11")); // blanks count as no reference
    EXPECT_EQ(refOf(12), QStringLiteral("KEEP"));  // a release keeps its reference
    EXPECT_EQ(refOf(14), QStringLiteral("TAKEN"));
}

TEST_F(ImportRefFromUPC, HeaderOnlyOrUnreadableFileWritesNothing)
{
    // With no rows the workbook holds its header line alone, and an empty log shows that the
    // header is not taken for data.
    EXPECT_EQ(run(workbookOf({})), QStringList{});
    const QString broken = dir.filePath(QStringLiteral("broken.xlsx"));
    QFile f(broken);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a workbook");
    f.close();
    // The empty path must fail with the same exception type as the file that is no workbook.
    for (const QString &file : {broken, QString()})
        EXPECT_THROW(run(file), workbook::WorkbookError) << file.toStdString();
    // Four is the number of codes seeded by SetUp.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM codes")), 4);
}

TEST_F(ImportRefFromUPC, DialogLogsTheRunAndShowsAFailure)
{
    // Collects the messages in rec.shown, where the failure of the second run is counted.
    ui::ScopedRecordingMessages msgs;
    TFTool_ImportRefFromUPC dlg(*conn, nullptr);
    dlg.eFileName->setText(workbookOf({{QStringLiteral("9999999999999"), QStringLiteral("X")}}));
    dlg.bGo->click();
    EXPECT_EQ(dlg.m1->toPlainText(), QStringLiteral("UPC 9999999999999\n  inconnu"));
    // This path lies in the temporary folder but no file was written there, so the run fails on
    // opening.
    dlg.eFileName->setText(dir.filePath(QStringLiteral("absent.xlsx")));
    dlg.bGo->click();
    EXPECT_EQ(dlg.m1->toPlainText(), QString()); // cleared at each run
    EXPECT_EQ(msgs.rec.shown.size(), 1);
    // The button must be usable again after a failed run, so that another file can be tried.
    EXPECT_TRUE(dlg.bGo->isEnabled());
}

TEST_F(ImportRefFromUPC, DialogKeepsTheFileNameBetweenUses)
{
    // Points the settings at a path of this test's own, so the first dialog starts with an empty
    // file name whatever other runs stored.
    registry::setRootFolder(dir.filePath(QStringLiteral("Brell")));
    const QString file = dir.filePath(QStringLiteral("refs.xlsx"));
    {
        // The inner block destroys the first dialog before the second is built, so the name has to
        // come from the stored settings.
        TFTool_ImportRefFromUPC dlg(*conn, nullptr);
        EXPECT_EQ(dlg.eFileName->text(), QString());
        dlg.eFileName->setText(file);
    }
    TFTool_ImportRefFromUPC again(*conn, nullptr);
    EXPECT_EQ(again.eFileName->text(), file);
    // Put back before the temporary folder goes, or later tests in the process would keep a root
    // inside a deleted folder.
    registry::setRootFolder(QString());
}
