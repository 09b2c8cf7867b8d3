#pragma once
// What the screenshot programs (run by hand under xvfb-run; not tests) share: their output folder,
// waiting for a window to be painted, writing its picture, the demonstration database.

#include "platform/pg/PgConnection.h"
#include "tests/support/TestDb.h"

#include <QString>

class QWidget;

namespace shots {

// The output folder (the first argument, else fallback), created, under the C numeric locale; empty
// (said on stderr) when no test server is set. Call it once the application object exists.
QString start(int argc, char **argv, const QString &fallback);
// Lets the windows finish their layout, painting and queued work.
void settle();
// After settle(), writes a picture of w to file and prints the file's name, or the failure.
void shoot(QWidget *w, const QString &file);
// Loads the demonstration database (the backup in tarseldemo.zip next to the program) into db and
// installs the server scripts over it; returns the settings of a connection to it.
pg::PgSettings loadDemo(const testdb::TestDatabase &db);

} // namespace shots
