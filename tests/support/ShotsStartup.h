#pragma once
// The start of the whole program for the screenshot programs of the main window and its child windows.

#include "platform/messages/Messages.h"
#include "tests/support/Shots.h"
#include "tests/support/TestDb.h"

#include <QDir>

#include <functional>

class QWidget;

namespace shots {

// What a program does once the main window is up: its pictures under out, the settings' root and the
// user's files in a throwaway home; returns the program's exit code.
using ProgramBody = std::function<int(const QString &out, const QDir &home)>;

// run() of the program's own start-up on a fresh database, then body. With offerDemo the database is
// left empty and the demonstration database the start-up offers is accepted; else it holds the schema.
// The start-up's modules are freed and the settings' root reset after body.
int runProgram(int &argc, char **argv, const QString &fallback, bool offerDemo, const ProgramBody &body);
// The main window shown as the pictures have it: a normal window of 1280 × 860.
void showMainWindow();
// The widget of the active child window, maximized; null when there is none.
QWidget *activeChild();

} // namespace shots
