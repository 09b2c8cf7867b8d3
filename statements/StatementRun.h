#pragma once
// A statement computation run without its window: the run log, the preparation of the database, the
// computation on a second connection in a thread of its own, its progress notices, the elapsed time,
// the interruption and the loading of the results. The wizard shows what this object reports.
//
// The computation statement runs on the thread connection in a TStatementTask moved to a QThread;
// its notices and its end reach this object (on the thread that created it) through queued signals,
// in the order sent. The main connection is used on this object's thread only, and must outlive it.

#include "platform/pg/PgConnection.h"
#include "statements/StatementProgress.h"

#include <QDate>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <memory>

class QThread;

struct TStatementRunParams
{
    QList<int> idBeneficiaires;  // in the order chosen; a run needs at least one
    bool forceDateDebut = false; // "période quelconque": every contract starts at dateMin
    QDate dateMin;               // the welcome page's start (logged even in the mode of the last closing)
    QDate dateMax;
    bool useNewCalculator = true;
};

// The results as the wizard reads them after a run, or without computing (the last run's).
struct TStatementResults
{
    qint64 runid = 0; // 0: the tables hold no run identity (nothing computed yet)
    bool forceDateDebut = false;
    QDate dateMin, dateMax;
    int errorCount = 0;   // rows of tmperrors: the error button is shown when there is one
    pg::PgResult summary; // qBenef: one row per beneficiary and issuing company
};

// Reads the results of the last computation on the main connection.
TStatementResults LoadStatementResults(pg::PgConnection &main);

// "{12,15}", "{}": the array literal the computation takes.
QString IntArrayLiteral(const QList<int> &ids);

// Runs the computation statement on the thread connection; lives on the run's thread.
class TStatementTask : public QObject
{
    Q_OBJECT
public:
    TStatementTask(pg::PgConnection &connection, const QString &sql, const pg::PgParams &params)
        : m_conn(connection), m_sql(sql), m_params(params) {}

    // Read once the thread is joined.
    bool succeeded() const { return m_ok; }
    const QString &error() const { return m_error; }

public Q_SLOTS:
    void execute();

Q_SIGNALS:
    void notice(const QString &text);
    void ended();

private:
    pg::PgConnection &m_conn;
    QString m_sql;
    pg::PgParams m_params;
    bool m_ok = false;
    QString m_error;
};

class TStatementRun : public QObject
{
    Q_OBJECT
public:
    enum class Outcome { None, Running, Succeeded, Failed, Interrupted };

    struct Session
    {
        QString user;   // login name written into the run log
        QString owner;  // myvars.owner
        QString schema; // myvars.schema
    };

    // Opens the thread connection: a clone of the main connection's settings.
    TStatementRun(pg::PgConnection &main, const Session &session, QObject *parent = nullptr);
    // A run still under way is cancelled and its thread joined; its run row is closed.
    ~TStatementRun() override;

    // The start sequence up to the computation's launch. False when the user declined to run beside
    // an open run. Throws tarsel::Error for an empty list and for any error of the preparation; once
    // the run row exists, that error closes it as its reason.
    bool start(const TStatementRunParams &params);
    // Cancels the running statement. A run whose statement had already ended stays successful.
    void interrupt();

    bool isRunning() const { return m_outcome == Outcome::Running; }
    Outcome outcome() const { return m_outcome; }
    const QString &status() const { return m_status; }   // LStatus
    const QString &error() const { return m_error; }     // the computation's error text
    const TStatementProgress &progress() const { return m_progress; }
    QString elapsed() const;                              // LTime
    int idCalculation() const { return m_idCalculation; }
    const TStatementResults &results() const { return m_results; }
    pg::PgConnection &threadConnection() { return *m_threadConn; }

Q_SIGNALS:
    void statusChanged(const QString &status);
    void progressChanged(TNoticeEffect effect);
    void elapsedChanged(const QString &elapsed);
    void finished(); // succeeded, results loaded
    void aborted(const QString &error);

private Q_SLOTS:
    void onNotice(const QString &text);
    void onTaskEnded();

private:
    void setStatus(const QString &status);
    void closeRunRow(const QString &reason);
    void joinTask();

    pg::PgConnection &m_main;
    Session m_session;
    std::unique_ptr<pg::PgConnection> m_threadConn;
    QThread *m_thread = nullptr;
    TStatementTask *m_task = nullptr;
    QTimer m_timer;
    QTimer m_cancelRepeat; // a cancel that reaches the server before the statement is lost: repeated
    QElapsedTimer m_clock;
    Outcome m_outcome = Outcome::None;
    bool m_interruptAsked = false;
    QString m_status, m_error;
    TStatementProgress m_progress;
    int m_idCalculation = 0;
    TStatementResults m_results;
};
