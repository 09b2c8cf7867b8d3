#include "tests/support/Shots.h"

#include "platform/zip/Zip.h"
#include "tests/sql/SchemaInstall.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>

#include <clocale>
#include <cstdio>

namespace shots {

QString start(int argc, char **argv, const QString &fallback)
{
    std::setlocale(LC_NUMERIC, "C");
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : fallback;
    QDir().mkpath(out);
    if (testdb::unavailable()) {
        std::fprintf(stderr, "TARSEL_TEST_PG is not set\n");
        return QString();
    }
    return out;
}

void settle()
{
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(20);
    }
}

void shoot(QWidget *w, const QString &file)
{
    settle();
    if (!w->grab().save(file))
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
    else
        std::printf("%s\n", qPrintable(file));
}

pg::PgSettings loadDemo(const testdb::TestDatabase &db)
{
    {
        QTemporaryDir tmp;
        const QString dump = tmp.path() + QStringLiteral("/backup.sql");
        ziparchive::extractEntry(QCoreApplication::applicationDirPath() + QStringLiteral("/tarseldemo.zip"),
                                 QStringLiteral("backup.sql"), dump);
        schemainstall::Conn c(db.conninfo());
        schemainstall::loadDump(c.get(), schemainstall::readFile(dump), QStringLiteral("backup.sql"));
        schemainstall::installSchema(c.get());
    }
    pg::PgSettings s = pg::PgSettings::fromConninfo(db.conninfo());
    s.searchPath = QStringLiteral("tarsel,public");
    return s;
}

} // namespace shots
