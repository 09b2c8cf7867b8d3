#pragma once
// What the screenshot programs (run by hand under xvfb-run; not tests) share: their start, their output
// folder, waiting for a window to be painted, writing its picture, the demonstration database.

#include "platform/messages/Messages.h"
#include "platform/pg/PgConnection.h"
#include "tests/support/TestDb.h"

#include <QSize>
#include <QString>

#include <functional>

class QTabWidget;
class QWidget;

namespace shots {

// What a program does once started: its pictures written under out, the messages shown meanwhile
// recorded in msgs; returns the program's exit code.
using Body = std::function<int(const QString &out, ui::ScopedRecordingMessages &msgs)>;

// The whole program: the application object, the output folder (the first argument, else fallback),
// then body. A failure thrown is printed; the recorded messages are printed on stderr at the end.
// Returns 2 when no test server is set, 1 on a failure, else body's code.
int run(int &argc, char **argv, const QString &fallback, const Body &body);
// run() with body given an open connection to a fresh copy of the demonstration database.
int runOnDemo(int &argc, char **argv, const QString &fallback,
              const std::function<void(pg::PgConnection &conn, const QString &out)> &body);

// The output folder (the first argument, else fallback), created, under the C numeric locale; empty
// (said on stderr) when no test server is set. Call it once the application object exists.
QString start(int argc, char **argv, const QString &fallback);
// Lets the windows finish their layout, painting and queued work.
void settle();
// After settle(), writes a picture of w to file and prints the file's name, or the failure (false).
bool shoot(QWidget *w, const QString &file);
// w (kept when closed) resized to size when one is given, shown, its picture written to file, hidden.
void shootWindow(QWidget &w, const QString &file, const QSize &size = QSize());
// Each visible tab of tabs in turn, the picture of w (shown) written to prefix-N.png, N the tab's index.
void shootTabs(QWidget *w, QTabWidget *tabs, const QString &prefix);
// Loads the demonstration database (the backup in tarseldemo.zip next to the program) into db and
// installs the server scripts over it; returns the settings of a connection to it.
pg::PgSettings loadDemo(const testdb::TestDatabase &db);

} // namespace shots
