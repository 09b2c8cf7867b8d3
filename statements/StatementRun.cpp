/*
 * Runs one statement computation from its log row to its loaded results. start() checks the
 * request, opens a row in Calculations, prepares the database and hands the final SQL to a
 * TStatementTask on a worker thread. Notices come back through onNotice(), the end through
 * onTaskEnded(), which joins the thread, loads the results and closes the row. The thread
 * connection belongs to the worker while the statement runs; from this side it is then used only
 * to cancel. A non-null m_task means that a thread still has to be joined.
 */
#include "statements/StatementRun.h"

#include "foundation/Codes.h"
#include "foundation/Globals.h"
#include "foundation/ResourceStrings.h"
#include "platform/messages/Messages.h"
#include "platform/text/Wtool32.h"

#include <QDateTime>
#include <QThread>

TARSEL_RESOURCESTRING(FDecomptes, Err_NoBeneficiary, "Aucun bénéficiaire à calculer")
TARSEL_RESOURCESTRING(FDecomptes, Qst_RunUnderWay1, "Un calcul a été lancé par %s le %s.")
TARSEL_RESOURCESTRING(FDecomptes, Qst_RunUnderWay2,
                      "Si vous démarrez un calcul à votre tour, vous aurez l'un et l'autre des résultats erronés.")
TARSEL_RESOURCESTRING(FDecomptes, Qst_RunUnderWay3, "Souhaitez-vous calculer malgré tout ?")
TARSEL_RESOURCESTRING(FDecomptes, Msg_RecalculCastings, "Recalcul des castings...")
TARSEL_RESOURCESTRING(FDecomptes, Msg_NormalisingChannels, "Normalisation des canaux de vente...")
TARSEL_RESOURCESTRING(FDecomptes, Msg_SingleLevyReplaces,
                      "Le prélèvement unique de solidarité *REMPLACE* l'ancien prélèvements social ET la contribution "
                      "additionnelle ET le prélèvement de solidarité. Vous devriez mettre leurs taux à zéro dans la "
                      "configuration")
TARSEL_RESOURCESTRING(FDecomptes, Msg_Computing, "Calcul en cours...")
TARSEL_RESOURCESTRING(FDecomptes, Msg_ClosedDuringRun, "Fenêtre fermée pendant le calcul")
TARSEL_RESOURCESTRING(FDecomptes, Msg_LoadingResults, "Chargement des résultats...")

namespace {

// Every beneficiary without a directory entry gets one, made its main entry when it has none (the
// name the statements print is read from the main entry).
const char *const directoryCompletion =
    "WITH b AS (SELECT bn.idbeneficiaire, bn.nom, bn.idannuaire_main FROM beneficiaires bn "
    "           WHERE NOT EXISTS (SELECT 1 FROM public.liensbenefsannuaire l WHERE l.idbeneficiaire = bn.idbeneficiaire)), "
    "ins AS (INSERT INTO public.annuaire (fullname, postalrecipient, idbeneficiaire) "
    "        SELECT COALESCE(left(nom, 100), ''), left(nom, 100), idbeneficiaire FROM b "
    "        RETURNING idannuaire, idbeneficiaire) "
    "INSERT INTO public.liensbenefsannuaire (idannuaire, idbeneficiaire, ismain) "
    "SELECT ins.idannuaire, ins.idbeneficiaire, b.idannuaire_main IS NULL FROM ins JOIN b USING (idbeneficiaire)";

// DISTINCT ON keeps one list row per beneficiary, so a beneficiary listed twice does not double
// the result. The inner join on tmpbenef drops beneficiaries without amounts, while the left joins
// keep those lacking a directory entry, artist, company or net figures. brutbenef applies the
// share row by row before summing: 100 at 1/4 plus 50 at 1/2 passes 50 to arrondis. A zero partd
// becomes null, which the sum skips instead of failing on a division.
const char *const summaryQuery =
    "SELECT l.idbeneficiaire, COALESCE(NULLIF(a.postalrecipient, ''), a.fullname) AS nom, bn.comment_short, "
    "       bn.numerocomptable, bn.objetdecompte, bn.calcchargessociales, bn.calctva, "
    "       l.brutp, l.brutn, l.reserves, l.isdone, l.soldectr, t.idsoc AS idsociete, s.nom AS nomsociete, "
    "       t.brut, t.brutbenef, t.solde, a.address, left(a.email, 3000) AS email, "
    "       COALESCE(a.isforeign, false) AS isetranger, COALESCE(a.wantsenglish, false) AS enanglais, "
    "       a.intracommunityvatnumber AS numtvaintracomm, a.socialsecuritynumber AS numsecu, "
    "       a.iscompany AS issociete, a.withholdingtax AS prelevementsource, "
    "       COALESCE(a.disablenotifications, false) AS disablenotifications, ar.nom AS nomartiste, "
    "       s.idrealm, s.seuilsurbrut, "
    "       ARRAY(SELECT lb.idannuaire FROM public.liensbenefsannuaire lb "
    "             WHERE lb.idbeneficiaire = l.idbeneficiaire ORDER BY lb.idannuaire) AS idannuaires, "
    "       ARRAY(SELECT lb.idannuaire FROM public.liensbenefsannuaire lb "
    "             WHERE lb.idbeneficiaire = s.idbenefsolorealm ORDER BY lb.idannuaire) AS idannuaires2, "
    "       n.calculercotisations, n.csgi, n.csgni, n.rds, n.prelsoc, n.capssolidarite, n.capsrsa, "
    "       n.preluniquesolidarite, n.withholdingtax, n.tva, n.totdu, n.totalpourseuil, n.seuil "
    "FROM (SELECT DISTINCT ON (idbeneficiaire) * FROM tmplistebenefs ORDER BY idbeneficiaire) l "
    "JOIN (SELECT idbeneficiaire, idsoc, sum(brut) AS brut, "
    "             arrondis(sum(brut::numeric * partn::numeric / NULLIF(partd, 0)::numeric)) AS brutbenef, "
    "             sum(solde) AS solde "
    "      FROM tmpbenef GROUP BY idbeneficiaire, idsoc) t ON t.idbeneficiaire = l.idbeneficiaire "
    "JOIN beneficiaires bn ON bn.idbeneficiaire = l.idbeneficiaire "
    "LEFT JOIN public.annuaire a ON a.idannuaire = bn.idannuaire_main "
    "LEFT JOIN artists ar ON ar.idad = bn.idad "
    "LEFT JOIN societes s ON s.idsociete = t.idsoc "
    "LEFT JOIN calculate_net_tarsel() n ON n.idbeneficiaire = l.idbeneficiaire AND n.idsociete = t.idsoc "
    "ORDER BY s.nom, 2, l.idbeneficiaire";

} // namespace

// Plain integers need no quoting inside an array literal. start() binds the result as one
// parameter and the SQL casts it to int[].
QString IntArrayLiteral(const QList<int> &ids)
{
    QStringList parts;
    for (int id : ids)
        parts << QString::number(id);
    return QLatin1Char('{') + parts.join(QLatin1Char(',')) + QLatin1Char('}');
}

// Without a tmprun row the run identity and dates keep their defaults, but the error count and the
// summary are still read. Errors are left to the caller: onTaskEnded() turns them into a failed
// run.
TStatementResults LoadStatementResults(pg::PgConnection &main)
{
    TStatementResults r;
    const pg::PgResult run = main.exec(QStringLiteral("SELECT runid, forcedatedebut, datemin, datemax FROM tmprun LIMIT 1"));
    if (run.rowCount() > 0) {
        r.runid = run.value(0, 0).toLongLong();
        r.forceDateDebut = run.value(0, 1).toBool();
        r.dateMin = run.value(0, 2).toDate();
        r.dateMax = run.value(0, 3).toDate();
    }
    r.errorCount = main.selectValue(QStringLiteral("SELECT COUNT(*) FROM tmperrors")).toInt();
    r.summary = main.exec(QString::fromLatin1(summaryQuery));
    return r;
}

// Executes on the worker thread, whose event loop cannot carry an exception, so a failure is kept
// as text in m_error. m_ok turns true only once exec() has returned.
void TStatementTask::execute()
{
    try {
        m_conn.exec(m_sql, m_params);
        m_ok = true;
    } catch (const std::exception &e) {
        m_error = tarsel::errorText(e);
    }
    // Sent after success and failure alike: onTaskEnded() depends on it to join the thread and
    // leave the Running state.
    Q_EMIT ended();
}

TStatementRun::TStatementRun(pg::PgConnection &main, const Session &session, QObject *parent)
    : QObject(parent), m_main(main), m_session(session), m_threadConn(main.clone())
{
    // The flag is raised just for the opening and lowered on both paths, so a failed open does not
    // leave it set when the exception reaches the creator.
    PgConnecting = true;
    try {
        m_threadConn->open();
    } catch (...) {
        PgConnecting = false;
        throw;
    }
    PgConnecting = false;
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, [this] { Q_EMIT elapsedChanged(elapsed()); });
    // Once interrupt() has started this timer, a cancel goes out four times a second until
    // joinTask() stops it.
    m_cancelRepeat.setInterval(250);
    connect(&m_cancelRepeat, &QTimer::timeout, this, [this] { m_threadConn->cancel(); });
}

TStatementRun::~TStatementRun()
{
    // joinTask() clears m_task, so null means that no thread is left to stop.
    if (!m_task)
        return;
    // The window goes while the computation runs: stop it, wait for the thread, and record the end
    // so that no workstation is warned about a run that is gone.
    disconnect(m_task, nullptr, this, nullptr);
    m_thread->quit(); // once the statement returns; a task not yet begun never runs
    // Each round waits up to 250 ms for the thread and cancels again if it has not ended, so a
    // cancel that came too early for the statement is followed by another.
    while (!m_thread->wait(250))
        m_threadConn->cancel();
    // Both values are copied now because joinTask() deletes the task that holds them.
    const bool ok = m_task->succeeded();
    const QString error = m_task->error();
    joinTask();
    try {
        // Three cases: the statement ended well despite the closing, it failed with a text (a
        // cancel included), or it never began and left no text, which gets the fixed reason.
        closeRunRow(ok ? QStringLiteral("Ok") : error.isEmpty() ? resstr::FDecomptes::Msg_ClosedDuringRun.text() : error);
    } catch (const std::exception &e) {
        // A destructor cannot report: the row stays open and the next start warns about it.
        DebugOut(QStringLiteral("Calculations %1 not closed: %2").arg(m_idCalculation).arg(tarsel::errorText(e)));
    }
}

QString TStatementRun::elapsed() const
{
    // Before the first launch the clock is invalid and the text is 00:00:00.
    return ElapsedText(m_clock.isValid() ? m_clock.elapsed() : 0);
}

void TStatementRun::setStatus(const QString &status)
{
    m_status = status;
    Q_EMIT statusChanged(status);
}

void TStatementRun::closeRunRow(const QString &reason)
{
    // Works on the row named by m_idCalculation, so the row must have been inserted first. Long
    // server errors are cut to 200 characters. The update itself can throw, for instance when the
    // main connection is lost.
    m_main.exec(QStringLiteral("UPDATE Calculations SET stopped=now(), reason=:reason WHERE idcalculation=:id"),
                {{QStringLiteral("reason"), reason.left(200)}, {QStringLiteral("id"), m_idCalculation}});
}

bool TStatementRun::start(const TStatementRunParams &params)
{
    // A second start would overwrite m_thread and m_task while the first statement still occupies
    // the thread connection.
    if (isRunning())
        throw tarsel::Error(QStringLiteral("Un calcul est déjà en cours dans cette fenêtre"));
    // Refused before anything is written to Calculations, so there is no row to close on this
    // exit.
    if (params.idBeneficiaires.isEmpty())
        throw tarsel::Error(resstr::FDecomptes::Err_NoBeneficiary);

    // 1. Another run without an end: only a warning, the server's lock refuses a real overlap.
    const pg::PgResult last = m_main.exec(QStringLiteral("SELECT * FROM Calculations ORDER BY idcalculation DESC LIMIT 1"));
    // Only the newest row is examined; a null in stopped means that its run has not recorded an
    // end.
    if (last.rowCount() > 0 && last.isNull(0, last.columnIndex(QStringLiteral("stopped")))) {
        const QString text = resstr::FDecomptes::Qst_RunUnderWay1.format(
                                 last.value(0, QStringLiteral("username")).toString(),
                                 last.value(0, QStringLiteral("started")).toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")))
                             + QStringLiteral("\r\n") + resstr::FDecomptes::Qst_RunUnderWay2.text() + QStringLiteral("\r\n")
                             + resstr::FDecomptes::Qst_RunUnderWay3.text();
        // Declining leaves before the state is reset, so the progress and results of the previous
        // run remain readable.
        if (ui::MessageDlg(text, ui::MsgType::Warning, ui::mbYes | ui::mbCancel) != ui::mrYes)
            return false;
        // Notes on the other run's row who went ahead beside it; stopped is not touched, so that
        // row stays open.
        m_main.exec(QStringLiteral("UPDATE calculations SET interrupt_username=:username WHERE idcalculation=:id"),
                    {{QStringLiteral("username"), m_session.user},
                     {QStringLiteral("id"), last.value(0, QStringLiteral("idcalculation"))}});
    }

    // 2.
    m_progress = TStatementProgress();
    m_progress.benef = m_progress.ctr = QStringLiteral("-");
    m_error.clear();
    // Left over from an earlier run, this flag would make a plain failure count as Interrupted.
    m_interruptAsked = false;
    m_results = TStatementResults();
    // None stands here for a change of the whole state; onNotice() never emits it, so a display
    // can take it as a full refresh.
    Q_EMIT progressChanged(TNoticeEffect::None);

    // 3.
    const QString runParams = QStringLiteral("Force StartDate = %1, StartDate = %2, EndDate = %3")
                                  .arg(params.forceDateDebut ? QStringLiteral("True") : QStringLiteral("False"),
                                       params.dateMin.toString(Qt::ISODate), params.dateMax.toString(Qt::ISODate));
    // Inserted before the preparation, so that an error in the steps below is recorded on a row.
    // The returned id is what closeRunRow() updates later.
    m_idCalculation = m_main.selectValue(QStringLiteral("INSERT INTO Calculations (username,params) VALUES "
                                                        "(:username,:params) RETURNING idcalculation"),
                                         {{QStringLiteral("username"), m_session.user},
                                          {QStringLiteral("params"), runParams}})
                          .toInt();

    // Declared outside the try block because the task receives them after it.
    QString sql;
    pg::PgParams args;
    try {
        pg::PgConnection &tc = *m_threadConn;
        // 4. Bound values, never pasted into the text.
        tc.exec(QStringLiteral("SELECT set_config('myvars.owner', :v, false)"), {{QStringLiteral("v"), m_session.owner}});
        // The last argument of set_config, false, makes a value last for the session. With true it
        // would end with its own transaction, before the computation statement runs on this
        // connection.
        tc.exec(QStringLiteral("SELECT set_config('myvars.schema', :v, false)"), {{QStringLiteral("v"), m_session.schema}});
        tc.execRaw(QString::fromLatin1(directoryCompletion));
        // 5.
        if (!params.useNewCalculator) {
            // The older calculator takes its beneficiaries from tmplistebenefs, filled here one
            // row per id after preparedb(); the new one receives them as an array argument in step
            // 8.
            tc.execRaw(QStringLiteral("SELECT preparedb();"));
            for (int id : params.idBeneficiaires)
                tc.exec(QStringLiteral("INSERT INTO tmplistebenefs (idbeneficiaire) VALUES (:id)"), {{QStringLiteral("id"), id}});
        }
        // 6.
        setStatus(resstr::FDecomptes::Msg_RecalculCastings);
        RecalculCastings(m_main, 0);
        setStatus(resstr::FDecomptes::Msg_NormalisingChannels);
        tc.execRaw(QStringLiteral("UPDATE canauxvente SET gererreserves=FALSE WHERE gererreserves IS NULL"));
        tc.execRaw(QStringLiteral("UPDATE canauxvente SET gerercpubs=FALSE WHERE gerercpubs IS NULL"));
        // 7.
        const pg::PgResult cfg = m_main.exec(QStringLiteral(
            "SELECT COALESCE(decpreluniquesolidarite, 0) > 0 AND (COALESCE(decprelsoc, 0) > 0 "
            "OR COALESCE(deccapssolidarite, 0) > 0 OR COALESCE(deccapsrsa, 0) > 0) FROM config LIMIT 1"));
        // The message needs the single levy above zero together with at least one of the three
        // older rates. It only informs: the run goes on once it is closed.
        if (cfg.rowCount() > 0 && cfg.value(0, 0).toBool())
            ui::ShowMessage(resstr::FDecomptes::Msg_SingleLevyReplaces);
        // 8.
        const QDate dateMin = params.forceDateDebut ? params.dateMin : QDate(1900, 1, 1);
        // Without a forced start the computation gets 1900-01-01 whatever the welcome page holds:
        // with dateMin 2024-01-01 the log row shows 2024-01-01 but datemin is bound as 1900-01-01.
        // An invalid date is bound as an empty value.
        args.set(QStringLiteral("forcedatedebut"), params.forceDateDebut)
            .set(QStringLiteral("datemin"), dateMin.isValid() ? QVariant(dateMin) : QVariant())
            .set(QStringLiteral("datemax"), params.dateMax.isValid() ? QVariant(params.dateMax) : QVariant());
        if (params.useNewCalculator) {
            // The contract list is passed empty; the beneficiaries go as text such as {12,15},
            // hence the ::int[] casts in the SQL.
            args.set(QStringLiteral("idbeneficiaires"), IntArrayLiteral(params.idBeneficiaires))
                .set(QStringLiteral("idcontrats"), QStringLiteral("{}"));
            sql = QStringLiteral("SELECT processdecomptesNew(:idbeneficiaires::int[], :idcontrats::int[], "
                                 ":forcedatedebut::boolean, :datemin::date, :datemax::date)");
        } else {
            sql = QStringLiteral("SELECT processdecomptes(:forcedatedebut::boolean, :datemin::date, :datemax::date)");
        }
        // The computation is one autocommit statement: it reads every input from one snapshot.
        tc.execRaw(QStringLiteral("SET SESSION CHARACTERISTICS AS TRANSACTION ISOLATION LEVEL REPEATABLE READ"));
    } catch (const std::exception &e) {
        // m_outcome has not become Running yet, so after this failure a new start() is accepted.
        // The row is closed before the exception goes on to the caller.
        const QString error = tarsel::errorText(e);
        setStatus(QString());
        closeRunRow(error);
        throw;
    }

    // 9.
    setStatus(resstr::FDecomptes::Msg_Computing);
    m_progress.subStatus.clear();
    m_progress.gaugeValue = 1;
    Q_EMIT progressChanged(TNoticeEffect::None);
    // Started after the preparation, so the time shown covers the computation alone. The signal
    // that follows shows zero at once instead of after the timer's first second.
    m_clock.start();
    Q_EMIT elapsedChanged(elapsed());
    m_timer.start();
    // From here on interrupt() has an effect and another start() is refused, until onTaskEnded()
    // sets the final outcome.
    m_outcome = Outcome::Running;

    // 10.
    m_thread = new QThread(this);
    m_thread->setObjectName(QStringLiteral("CalculeDecomptes"));
    // Created without a parent because Qt does not move an object that has one to another thread;
    // joinTask() or the destructor's call to it deletes the task.
    m_task = new TStatementTask(*m_threadConn, sql, args);
    m_task->moveToThread(m_thread);
    // Queued delivery makes both slots run on this object's thread, the only one allowed to use
    // the main connection.
    connect(m_task, &TStatementTask::notice, this, &TStatementRun::onNotice, Qt::QueuedConnection);
    connect(m_task, &TStatementTask::ended, this, &TStatementRun::onTaskEnded, Qt::QueuedConnection);
    TStatementTask *task = m_task;
    // The handler captures the task, not this object, and merely emits; the queued signal carries
    // the text across threads. It must be removed before the task is deleted, which joinTask()
    // sees to.
    m_threadConn->setNoticeHandler([task](const pg::PgNotice &n) { Q_EMIT task->notice(n.message); });
    m_thread->start();
    // The call waits in the task's queue until the worker's event loop takes it. A direct call
    // would run the computation on this thread and block the window.
    QMetaObject::invokeMethod(m_task, &TStatementTask::execute, Qt::QueuedConnection);
    return true;
}

void TStatementRun::interrupt()
{
    if (!isRunning())
        return;
    // Records the wish only. The outcome is settled in onTaskEnded(), when the statement has
    // really stopped.
    m_interruptAsked = true;
    m_threadConn->cancel();
    m_cancelRepeat.start();
}

void TStatementRun::onNotice(const QString &text)
{
    const TNoticeEffect effect = ApplyStatementNotice(m_progress, text);
    // Server notices with an unknown prefix change nothing and raise no signal.
    if (effect != TNoticeEffect::None)
        Q_EMIT progressChanged(effect);
}

void TStatementRun::joinTask()
{
    // The order matters: the repeated cancel stops first so that it cannot hit a later statement
    // on this connection, the thread ends before its task is deleted, and the notice handler goes
    // before the task it points to.
    m_cancelRepeat.stop();
    m_thread->quit();
    m_thread->wait();
    m_threadConn->setNoticeHandler(nullptr);
    delete m_task;
    m_task = nullptr;
    delete m_thread;
    m_thread = nullptr;
}

void TStatementRun::onTaskEnded()
{
    m_timer.stop();
    Q_EMIT elapsedChanged(elapsed());
    // Read before joinTask(), which deletes the task.
    const bool ok = m_task->succeeded();
    m_error = m_task->error();
    joinTask();
    try {
        // The statement's own end decides: an interruption that came after it leaves a good run.
        if (ok) {
            setStatus(resstr::FDecomptes::Msg_LoadingResults);
            try {
                m_results = LoadStatementResults(m_main);
            } catch (const std::exception &e) {
                m_error = tarsel::errorText(e);
                // A computation whose results cannot be read counts as failed: the row gets the
                // loading error and aborted() is sent instead of finished().
                m_outcome = Outcome::Failed;
                setStatus(m_error);
                closeRunRow(m_error);
                Q_EMIT aborted(m_error);
                return;
            }
            // The outcome is set and the row closed before finished() goes out, so a receiver that
            // starts another run is neither refused as already running nor warned about this row.
            m_outcome = Outcome::Succeeded;
            closeRunRow(QStringLiteral("Ok"));
            setStatus(QString());
            Q_EMIT finished();
        } else {
            // The request to interrupt matters only for a statement that failed; a cancel thus
            // shows as Interrupted, any other error as Failed.
            m_outcome = m_interruptAsked ? Outcome::Interrupted : Outcome::Failed;
            setStatus(m_error);
            closeRunRow(m_error);
            Q_EMIT aborted(m_error);
        }
    } catch (const std::exception &e) {
        // The run log could not be written (the main connection failed): say so, the event loop
        // cannot carry an exception.
        ui::ShowError(tarsel::errorText(e));
    }
}
