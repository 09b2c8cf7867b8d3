// The program itself, run the way a scheduled job runs it: "backup=" must make the backup and end
// by itself, with nobody there to answer a dialog.
#include "tests/support/TestDb.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

TEST(CommandLineRun, BackupWithDateEndsByItselfWithAListedArchive)
{
    TARSEL_REQUIRE_DB();
    testdb::TestDatabase db;
    QTemporaryDir out, config;
    ASSERT_TRUE(out.isValid() && config.isValid());

    QProcess tarsel;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    tarsel.setProcessEnvironment(env);
    tarsel.setWorkingDirectory(out.path());
    tarsel.start(QCoreApplication::applicationDirPath() + QStringLiteral("/tarsel"),
                 {QStringLiteral("srv=") + db.host(), QStringLiteral("port=") + QString::number(db.port()),
                  QStringLiteral("user=") + db.user(), QStringLiteral("db=") + db.name(),
                  QStringLiteral("backup=") + out.filePath(QStringLiteral("nightly_%DATE%"))});
    ASSERT_TRUE(tarsel.waitForStarted());
    const bool ended = tarsel.waitForFinished(180000);
    if (!ended)
        tarsel.kill();
    ASSERT_TRUE(ended) << "the program did not end after its backup";
    EXPECT_EQ(tarsel.exitCode(), 0) << tarsel.readAllStandardError().constData();

    const QStringList made = QDir(out.path()).entryList({QStringLiteral("nightly_*.backup")});
    ASSERT_EQ(made.size(), 1) << QDir(out.path()).entryList().join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^nightly_\\d{8}-\\d{6}\\.backup$")).match(made[0]).hasMatch())
        << made[0].toStdString();

    QProcess config2;
    config2.start(QStringLiteral("pg_config"), {QStringLiteral("--bindir")});
    config2.waitForFinished();
    QProcess list;
    list.start(QString::fromLocal8Bit(config2.readAllStandardOutput()).trimmed() + QStringLiteral("/pg_restore"),
               {QStringLiteral("-l"), out.filePath(made[0])});
    ASSERT_TRUE(list.waitForFinished(60000));
    EXPECT_EQ(list.exitCode(), 0);
    const QString toc = QString::fromUtf8(list.readAllStandardOutput());
    EXPECT_TRUE(toc.contains(QLatin1String("TABLE DATA tarsel ventes"))) << toc.left(2000).toStdString();
}
