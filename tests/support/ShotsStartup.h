#pragma once
// The start of the whole program for the screenshot programs of the main window and its child windows.

#include "platform/messages/Messages.h"
#include "tests/support/TestDb.h"

namespace shots {

// Runs the program's start-up on db (its globals, its windows registered), msgs answering its
// questions; false, with the messages on stderr, when no main window came up.
bool startProgram(const testdb::TestDatabase &db, const ui::ScopedRecordingMessages &msgs);
// The main window shown as the pictures have it: a normal window of 1280 × 860.
void showMainWindow();

} // namespace shots
