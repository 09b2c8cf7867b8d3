// The program itself, run the way a scheduled job runs it: "backup=" must make the backup and end
// by itself, with nobody there to answer a dialog.
#include "tests/support/TestDb.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

struct TarselRun
{
    bool ended = false;
    int status = -1;
    QString err;
};

// Runs the program with the arguments, in folder, offscreen; killed after the time limit.
TarselRun runTarsel(const QStringList &args, const QString &folder, const QString &config)
{
    QProcess tarsel;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    env.insert(QStringLiteral("LC_MESSAGES"), QStringLiteral("C")); // the tools' own messages in English
    tarsel.setProcessEnvironment(env);
    tarsel.setWorkingDirectory(folder);
    tarsel.start(QCoreApplication::applicationDirPath() + QStringLiteral("/tarsel"), args);
    TarselRun r;
    if (!tarsel.waitForStarted())
        return r;
    r.ended = tarsel.waitForFinished(120000);
    if (!r.ended) {
        tarsel.kill();
        tarsel.waitForFinished();
    }
    r.status = tarsel.exitStatus() == QProcess::NormalExit ? tarsel.exitCode() : -1;
    r.err = QString::fromLocal8Bit(tarsel.readAllStandardError());
    return r;
}

QStringList connection(const testdb::TestDatabase &db, const QString &name)
{
    return {QStringLiteral("srv=") + db.host(), QStringLiteral("port=") + QString::number(db.port()),
            QStringLiteral("user=") + db.user(), QStringLiteral("db=") + name};
}

} // namespace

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

// A scheduled backup that fails must never look like one that worked: each run below ends by itself,
// with a failing status and the reason on standard error (it used to wait on a box, then end with 0).
TEST(CommandLineRun, FailedBackupsEndByThemselvesWithAFailingStatusAndTheirReason)
{
    TARSEL_REQUIRE_DB();
    testdb::TestDatabase db;
    testdb::TestDatabase empty(false);
    QTemporaryDir out, config;
    ASSERT_TRUE(out.isValid() && config.isValid());
    const struct
    {
        const char *what;
        QStringList args;
        const char *reason;
    } cases[] = {
        {"unwritable folder", connection(db, db.name()) << QStringLiteral("backup=/nonexistent/dir/x_%DATE%"),
         "could not open output file"},
        {"empty database", connection(db, empty.name()) << QStringLiteral("backup=") + out.filePath(QStringLiteral("e")),
         "est vide"},
        {"no such database",
         connection(db, QStringLiteral("nosuchdb_") + db.name()) << QStringLiteral("backup=") + out.filePath(QStringLiteral("n")),
         "La connexion au serveur PostgreSQL a échoué"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const TarselRun r = runTarsel(c.args, out.path(), config.path());
        ASSERT_TRUE(r.ended) << "the program waited for somebody";
        EXPECT_NE(r.status, 0) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.reason))) << r.err.toStdString();
    }
    EXPECT_TRUE(QDir(out.path()).entryList({QStringLiteral("*.backup")}).isEmpty());
}

// scripts/run starts the program the way a desktop launcher does, in the home folder, so that what it
// writes in its current folder never lands in the checkout. A stand-in program records its folder.
TEST(CommandLineRun, RunScriptStartsTheProgramInTheHomeFolder)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    // The cluster of the run belongs to the postgres user when the test runs as root: it must enter.
    QFile::setPermissions(tmp.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                          | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    const QString home = tmp.filePath(QStringLiteral("home")), fakeBuild = tmp.filePath(QStringLiteral("build"));
    ASSERT_TRUE(QDir().mkpath(home) && QDir().mkpath(fakeBuild + QStringLiteral("/bin")));
    QFile fake(fakeBuild + QStringLiteral("/bin/tarsel"));
    ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
    fake.write("#!/bin/sh\npwd > \"$TARSEL_RUN_RECORD\"\n");
    fake.close();
    fake.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), tmp.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("TARSEL_BUILD_DIR"), fakeBuild);
    env.insert(QStringLiteral("TARSEL_NO_BUILD"), QStringLiteral("1"));
    env.insert(QStringLiteral("TARSEL_RUN_RECORD"), tmp.filePath(QStringLiteral("cwd")));
    run.setProcessEnvironment(env);
    run.setWorkingDirectory(QString::fromUtf8(TARSEL_FIXTURES));
    run.start(QStringLiteral("bash"), {QString::fromUtf8(TARSEL_FIXTURES) + QStringLiteral("/../../scripts/run")});
    ASSERT_TRUE(run.waitForFinished(120000));
    ASSERT_EQ(run.exitCode(), 0) << run.readAllStandardError().constData();
    QFile cwd(tmp.filePath(QStringLiteral("cwd")));
    ASSERT_TRUE(cwd.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromLocal8Bit(cwd.readAll()).trimmed(), QDir(home).canonicalPath());
}
