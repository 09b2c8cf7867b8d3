// Window and record helpers that need no database: versions, lookups, record openers, programs.
#include "foundation/Settings.h"
#include "foundation/WindowHelpers.h"
#include "platform/messages/Messages.h"
#include "platform/text/Currency.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

TEST(Versions, IsNewerVersion)
{
    struct Case { const char *a, *b; bool newer; };
    // Parts are compared as numbers from left to right: 9.0 beats 8.999 on the first, and 8.12 is
    // not newer than 8.012 because both minors are 12. With equal numbers, a version with a suffix
    // is newer than one without.
    const Case cases[] = {
        {"8.013", "8.012v", true},  {"8.012v", "8.012", true}, {"8.012", "8.012v", false},
        {"8.12", "8.012", false},   {"8.013.7", "8.013.6", true}, {"9.0", "8.999", true},
        {"8.012", "8.012", false},  {"8.012a", "8.012b", false},
    };
    ui::ScopedRecordingMessages msgs;
    for (const Case &c : cases)
        EXPECT_EQ(IsNewerVersion(c.a, c.b), c.newer) << c.a << " vs " << c.b;
    EXPECT_TRUE(msgs.rec.shown.isEmpty());
}

TEST(Versions, ParseVersionGroupsAndBadFormat)
{
    QString ma, mi, b, s;
    // The parts are returned as text, so the minor keeps its leading zero. A missing third number
    // gives an empty string, not a failure.
    ASSERT_TRUE(ParseVersion("8.012v", ma, mi, b, s));
    EXPECT_EQ(ma, "8");
    EXPECT_EQ(mi, "012");
    EXPECT_EQ(b, "");
    EXPECT_EQ(s, "v");
    ASSERT_TRUE(ParseVersion("8.013.7", ma, mi, b, s));
    EXPECT_EQ(b, "7");

    ui::ScopedRecordingMessages msgs;
    // "8" has no minor part, so the comparison reports it and answers false.
    EXPECT_FALSE(IsNewerVersion("8", "8.012"));
    ASSERT_EQ(msgs.rec.shown.size(), 1) << "B is not parsed when A fails";
    EXPECT_EQ(msgs.rec.shown[0].text, "Bad version format : 8");
}

TEST(WindowHelpers, LookupQuerySqlIsCaseSensitive)
{
    // Every query returns the columns id and nom, whatever the table; contrats has its numero
    // renamed for that. An unknown name gives an empty string.
    EXPECT_EQ(LookupQuerySql("lu_idtitre"), "SELECT idtitre AS id,nom FROM titres ORDER BY nom");
    EXPECT_EQ(LookupQuerySql("lu_idsupport"), "SELECT idsupport AS id,nom FROM supports ORDER BY nom");
    EXPECT_EQ(LookupQuerySql("lu_idcontrat"), "SELECT idcontrat AS id,numero AS nom FROM contrats ORDER BY nom");
    EXPECT_EQ(LookupQuerySql("LU_IDTITRE"), "");
    EXPECT_EQ(LookupQuerySql("lu_other"), "");
}

TEST(WindowHelpers, OpenRecordWindowThroughTheRegistry)
{
    QList<std::pair<QString, int>> opened;
    for (const char *col : {"idtitre", "idsupport", "idcontrat", "idad", "idbeneficiaire", "idvente"})
        RegisterRecordWindow(col, [&opened, col](int id) { opened.append({col, id}); });
    // The column is found whatever its case, and the opener records the name it was registered
    // under, hence "idtitre" below.
    OpenRecordWindow("IdTitre", 12);
    OpenRecordWindow("idvente", QString("7"));
    OpenRecordWindow("idsupport", QVariant()); // null: nothing
    OpenRecordWindow("idprojet", 3);           // not a record column
    // Text that is not a number throws; it must not be taken for record 0.
    EXPECT_THROW(OpenRecordWindow("idad", QString("x")), EConvertError);
    // The openers hold a reference to the local list, so they have to be removed before the test
    // ends.
    UnregisterRecordWindows();
    OpenRecordWindow("idtitre", 1); // nothing registered: nothing opens, no error
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[0], std::make_pair(QString("idtitre"), 12));
    EXPECT_EQ(opened[1], std::make_pair(QString("idvente"), 7));
}

TEST(WindowHelpers, RunAndWaitReturnsTheExitCode)
{
    ui::ScopedRecordingMessages msgs;
    // The pause shows that the call really waits: the code 3 exists only once the program has
    // ended.
    EXPECT_EQ(RunAndWait("/bin/sh", "/tmp", {"-c", "sleep 0.6; exit 3"}), 3);
    EXPECT_EQ(RunAndWait("/bin/sh", "", {"-c", "exit 0"}), 0);
    // Arguments are passed as they are, without a shell reading them.
    EXPECT_EQ(RunAndWait("/bin/sh", "", {"-c", "test \"$0\" = 'a b;c'", "a b;c"}), 0);
    EXPECT_TRUE(msgs.rec.shown.isEmpty());
    // A program that cannot start gives a non-zero result and a message, so callers can treat it
    // like a failed run.
    EXPECT_NE(RunAndWait("/nonexistent/program", "", {}), 0);
    ASSERT_EQ(msgs.rec.shown.size(), 1);
    EXPECT_EQ(msgs.rec.shown[0].text, "Error starting /nonexistent/program");
}

TEST(Workstation, IdIsSixteenUpperCaseHexDigits)
{
    const QString id = WorkstationId();
    // The anchors require exactly 16 digits, leading zeros included, and reject lower case.
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{16}$").match(id).hasMatch()) << id.toStdString();
    EXPECT_NE(id, "FFFFFFFFFFFFFFFF") << "the home folder's file system has a size";
    EXPECT_EQ(id, WorkstationId()) << "stable";
}
