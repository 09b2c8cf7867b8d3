// Pictures of the configuration window's pages on the demonstration database (run by hand; not a test):
//   TARSEL_TEST_PG=... xvfb-run -a tarsel-config-shots <folder>
#include "catalogue/FicheConfiguration.h"
#include "platform/messages/Messages.h"
#include "platform/zip/Zip.h"
#include "tests/sql/SchemaInstall.h"
#include "tests/support/TestDb.h"

#include <QApplication>
#include <QDir>
#include <QListWidget>
#include <QTemporaryDir>
#include <QThread>

#include <clocale>
#include <cstdio>

namespace {

void shoot(QWidget *w, const QString &file)
{
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(20);
    }
    if (!w->grab().save(file))
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
    else
        std::printf("%s\n", qPrintable(file));
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/tarsel-shots");
    QDir().mkpath(out);
    if (testdb::unavailable()) {
        std::fprintf(stderr, "TARSEL_TEST_PG is not set\n");
        return 2;
    }
    try {
        testdb::TestDatabase db(false);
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
        pg::PgConnection conn(s);
        conn.open();
        ui::ScopedRecordingMessages msgs;
        TFConfiguration w(conn);
        w.setAttribute(Qt::WA_DeleteOnClose, false);
        w.resize(1200, 760);
        w.show();
        for (int row = 0; row < w.NB->count(); ++row) {
            w.NB->setCurrentRow(row);
            shoot(&w, QStringLiteral("%1/config-%2.png").arg(out).arg(w.NB->item(row)->data(Qt::UserRole).toInt()));
        }
        w.logic().CancelAll();
        w.hide();
        if (!msgs.rec.shown.isEmpty())
            std::fprintf(stderr, "messages: %s\n", qPrintable(msgs.rec.texts().join(QStringLiteral(" | "))));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
