#pragma once
// Program-wide values set during start-up and read everywhere afterwards.

#include <QString>

// Version texts (the version of the build, the build number, the build date as yyyymmdd).
extern QString ProgramVersion; // at most 10 characters
extern QString FullVersion;    // version with build number, trailing blank included; main window caption
extern QString BuildDate;      // yyyymmdd

// Folders, with a trailing "/": the executable's folder and the current folder at start.
extern QString AppDir;
extern QString CurrentDir;

extern bool DeveloperMode;  // developer diagnostics
extern bool IsSuperUser;    // the login role is a database superuser
extern bool StartAborted;   // start-up failed: no main window
// The process's exit status: non-zero once the start was aborted or an unattended backup failed, so
// that a scheduler never takes a failed run for a good one.
extern int ExitStatus;
extern QString UserKeyPrefix;     // prefix of per-workstation settings ("NotUniqueYet" until start-up sets it)
extern QString InterfaceLanguage; // "fr" or "en"

// Connection values (the command line changes them at start; read-only afterwards, except PgConnecting).
extern QString PgServer;
extern QString PgDatabase;
extern QString PgUser;     // login role, dots removed
extern QString PgOwner;    // role that owns the schema: schema changes and server code run under it
extern QString PgPassword; // never logged nor shown
extern QString PgSchema;   // comma-separated search list; its first element is the product schema
extern int PgPort;
extern QString PgSslPrefix; // path and base name of the client certificate (".crt") and key (".key")
extern QString PgRootCA;    // CA certificate file
extern int PgSslMode;       // 0 off, 1 REQUIRE, 2 PREFER, 3 ALLOW, 4 VERIFYCA, 5 VERIFYFULL
extern bool PgNoCrl;
// Set while the program itself opens a connection, so that its after-connect handling does not take
// it for an unexpected reconnection.
extern bool PgConnecting;

// Web platform endpoints given on the command line ("v0api=", "v1api="); empty and 0 when not given.
extern QString ApiHostOverride;
extern int ApiPortOverride;
extern QString AuthHostOverride;
extern int AuthPortOverride;

// The first element of PgSchema ("tarsel" for "tarsel,public").
QString FirstSchema();

// Unit initialisation, before any window: folders, developer flag, version texts.
void InitProgramGlobals();
// Puts every value back to its state before start-up (tests run start-up several times in a process).
void ResetProgramGlobals();
