// A statement run on the worked-case fixture, through its own connection and thread: the run log,
// the progress delivered in order, interruption, the end after the statement finished, the window
// going mid-run, and every failure path closing the run row.
#include "platform/messages/Messages.h"
#include "statements/StatementRun.h"
#include "tests/statements/engine/EngineSupport.h"
#include "tests/statements/run/MainConnection.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

using namespace engine;

namespace {

class StatementRunTest : public FixtureTest
{
protected:
    void SetUp() override
    {
        FixtureTest::SetUp();
        if (IsSkipped())
            return;
        m_main = stmttest::openMain(*m_db);
    }

    std::unique_ptr<TStatementRun> newRun()
    {
        return std::make_unique<TStatementRun>(*m_main, TStatementRun::Session{QStringLiteral("marie"), QStringLiteral("o'wner"),
                                                                               QStringLiteral("tarsel,public")});
    }

    static TStatementRunParams params(QList<int> ids)
    {
        TStatementRunParams p;
        p.idBeneficiaires = std::move(ids);
        p.dateMin = QDate(2025, 1, 1);
        p.dateMax = QDate(2025, 3, 31);
        return p;
    }

    static void waitEnd(TStatementRun &run)
    {
        QDeadlineTimer deadline(60000);
        while (run.isRunning() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_FALSE(run.isRunning()) << "the run did not end";
    }

    // Polls another session without running the event loop, so that nothing queued is delivered.
    void waitUntil(const QString &sql)
    {
        QDeadlineTimer deadline(30000);
        while (s().value(sql) != QLatin1String("t")) {
            ASSERT_FALSE(deadline.hasExpired()) << sql.toStdString();
            QThread::msleep(20);
        }
    }

    QString computing() const
    {
        return QStringLiteral("SELECT EXISTS (SELECT 1 FROM pg_stat_activity WHERE datname = current_database() "
                              "AND state = 'active' AND query ILIKE 'SELECT processdecomptes%')");
    }

    Rows runLog() { return s().rows(QStringLiteral("SELECT username, params, stopped IS NOT NULL, reason, interrupt_username "
                                                   "FROM calculations ORDER BY idcalculation")); }

    std::unique_ptr<pg::PgConnection> m_main;
};

} // namespace

// A good run: the notices reach the display one by one in the order the server sent them, the run
// log says "Ok", the results of this run are loaded, and the thread connection carries the bound
// session values and reads one snapshot.
TEST_F(StatementRunTest, ASuccessfulRunLogsOkAndLoadsItsResults)
{
    auto run = newRun();
    QList<TNoticeEffect> effects;
    QObject::connect(run.get(), &TStatementRun::progressChanged, [&](TNoticeEffect e) {
        if (e != TNoticeEffect::None)
            effects << e;
    });
    bool finished = false;
    QObject::connect(run.get(), &TStatementRun::finished, [&] { finished = true; });
    ASSERT_TRUE(run->start(params({2, 3})));
    waitEnd(*run);

    EXPECT_TRUE(finished);
    EXPECT_EQ(run->outcome(), TStatementRun::Outcome::Succeeded);
    EXPECT_EQ(run->status(), QString());
    EXPECT_EQ(run->error(), QString());
    // The design's worked example of F2, notice by notice.
    TStatementProgress expected;
    QList<TNoticeEffect> expectedEffects;
    for (const char *n : {"status: Préparation du calcul", "maxbenef: 2", "benef: Bruno Martin (2)", "progressbenef: 1",
                          "maxctr: 1", "ctr: DUO-1", "progressctr: 1", "maxprj: 1", "maxventes: 1", "progressprj: 1",
                          "progressvente: 1", "status: Soldes et compensations", "benef: Chloé Durand (3)",
                          "progressbenef: 2", "maxctr: 1", "ctr: DUO-1", "progressctr: 1",
                          "status: Soldes et compensations", "status: Calcul terminé"})
        expectedEffects << ApplyStatementNotice(expected, QString::fromUtf8(n));
    EXPECT_EQ(effects, expectedEffects);
    EXPECT_EQ(run->progress().subStatus, QStringLiteral("Calcul terminé"));
    EXPECT_EQ(run->progress().benefs.text, QStringLiteral("2 / 2"));
    EXPECT_EQ(run->progress().gaugeMax, 2);

    expectRows(s(), QStringLiteral("SELECT username, params, stopped IS NOT NULL, reason FROM calculations"),
               {{"marie", "Force StartDate = False, StartDate = 2025-01-01, EndDate = 2025-03-31", "t", "Ok"}});
    EXPECT_EQ(QString::number(run->results().runid), s().value(QStringLiteral("SELECT runid FROM tmprun")));
    EXPECT_EQ(run->results().dateMax, QDate(2025, 3, 31));
    EXPECT_EQ(run->results().errorCount, 0);
    const pg::PgResult &sum = run->results().summary;
    ASSERT_EQ(sum.rowCount(), 2);
    EXPECT_EQ(sum.value(0, QStringLiteral("nom")).toString(), QStringLiteral("Bruno Martin"));
    EXPECT_EQ(sum.value(1, QStringLiteral("nom")).toString(), QStringLiteral("Chloé Durand"));
    EXPECT_EQ(sum.value(0, QStringLiteral("nomsociete")).toString(), QStringLiteral("Label Un"));

    pg::PgConnection &tc = run->threadConnection();
    EXPECT_EQ(tc.selectValue(QStringLiteral("SELECT current_setting('myvars.owner')")).toString(), QStringLiteral("o'wner"));
    EXPECT_EQ(tc.selectValue(QStringLiteral("SELECT current_setting('myvars.schema')")).toString(), QStringLiteral("tarsel,public"));
    EXPECT_EQ(tc.selectValue(QStringLiteral("SHOW default_transaction_isolation")).toString(), QStringLiteral("repeatable read"));
}

// An empty list is refused before anything is written.
TEST_F(StatementRunTest, AnEmptyListIsRefused)
{
    auto run = newRun();
    try {
        run->start(params({}));
        FAIL() << "no error";
    } catch (const tarsel::Error &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Aucun bénéficiaire à calculer"));
    }
    EXPECT_EQ(s().value(QStringLiteral("SELECT count(*) FROM calculations")), QStringLiteral("0"));
}

// A run row without an end asks first: Cancel starts nothing; Yes names who started over it.
TEST_F(StatementRunTest, AnOpenRunRowAsksBeforeStarting)
{
    s().exec(QStringLiteral("INSERT INTO calculations (username, started) VALUES ('paul', '2025-04-02 09:15:07')"));
    ui::ScopedRecordingMessages messages;
    messages.rec.answers = {ui::mrCancel, ui::mrYes};
    auto run = newRun();
    EXPECT_FALSE(run->start(params({1})));
    ASSERT_EQ(messages.rec.shown.size(), 1);
    EXPECT_EQ(messages.rec.shown[0].text, QStringLiteral("Un calcul a été lancé par paul le 2025-04-02 09:15:07.\r\n"
                                                         "Si vous démarrez un calcul à votre tour, vous aurez l'un et "
                                                         "l'autre des résultats erronés.\r\nSouhaitez-vous calculer malgré tout ?"));
    EXPECT_EQ(runLog().size(), 1);
    ASSERT_TRUE(run->start(params({1})));
    waitEnd(*run);
    expectRows(s(), QStringLiteral("SELECT username, stopped IS NOT NULL, reason, interrupt_username FROM calculations ORDER BY 1"),
               {{"marie", "t", "Ok", "NULL"}, {"paul", "f", "NULL", "marie"}});
}

// Interrupting a computation that is running ends it as interrupted, with the server's text shown
// and written as the run's reason; the previous results stay.
TEST_F(StatementRunTest, AnInterruptionDuringTheRunEndsItWithTheServersText)
{
    s().exec(run(QStringLiteral("{1}")));
    const QString before = s().value(QStringLiteral("SELECT runid FROM tmprun"));
    Session blocker(m_db->conninfo());
    blocker.exec(QStringLiteral("BEGIN; LOCK TABLE tmpbenef IN ACCESS EXCLUSIVE MODE"));
    auto r = newRun();
    QString abortedWith;
    QObject::connect(r.get(), &TStatementRun::aborted, [&](const QString &e) { abortedWith = e; });
    ASSERT_TRUE(r->start(params({2})));
    waitUntil(computing());
    r->interrupt();
    waitEnd(*r);
    blocker.exec(QStringLiteral("ROLLBACK"));

    EXPECT_EQ(r->outcome(), TStatementRun::Outcome::Interrupted);
    EXPECT_TRUE(r->error().contains(QStringLiteral("canceling statement due to user request"))) << r->error().toStdString();
    EXPECT_EQ(r->status(), r->error());
    EXPECT_EQ(abortedWith, r->error());
    expectRows(s(), QStringLiteral("SELECT stopped IS NOT NULL, reason FROM calculations"), {{"t", r->error().left(200)}});
    EXPECT_EQ(s().value(QStringLiteral("SELECT runid FROM tmprun")), before);
    EXPECT_EQ(r->results().runid, 0);
}

// An interruption that comes once the statement has ended does not undo a good run.
TEST_F(StatementRunTest, AnInterruptionAfterTheComputationLeavesItSuccessful)
{
    auto r = newRun();
    ASSERT_TRUE(r->start(params({2, 3})));
    waitUntil(QStringLiteral("SELECT EXISTS (SELECT 1 FROM tmprun)"));
    waitUntil(QStringLiteral("SELECT NOT (%1)").arg(computing()));
    r->interrupt();
    waitEnd(*r);
    EXPECT_EQ(r->outcome(), TStatementRun::Outcome::Succeeded);
    EXPECT_EQ(QString::number(r->results().runid), s().value(QStringLiteral("SELECT runid FROM tmprun")));
    EXPECT_EQ(r->results().summary.rowCount(), 2);
    EXPECT_EQ(s().value(QStringLiteral("SELECT reason FROM calculations")), QStringLiteral("Ok"));
}

// The window going mid-run: the statement is stopped, the thread joined, nothing delivered to the
// gone object, and the run row closed.
TEST_F(StatementRunTest, DestroyingTheRunMidRunStopsTheTask)
{
    Session blocker(m_db->conninfo());
    blocker.exec(QStringLiteral("BEGIN; LOCK TABLE tmpbenef IN ACCESS EXCLUSIVE MODE"));
    auto r = newRun();
    ASSERT_TRUE(r->start(params({2})));
    waitUntil(computing());
    QCoreApplication::processEvents(); // notices queued before the end
    r.reset();
    QCoreApplication::processEvents();
    blocker.exec(QStringLiteral("ROLLBACK"));
    EXPECT_EQ(s().value(computing()), QStringLiteral("f"));
    const Rows log = s().rows(QStringLiteral("SELECT stopped IS NOT NULL, reason FROM calculations"));
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log[0][0], QStringLiteral("t"));
    EXPECT_TRUE(log[0][1].contains(QStringLiteral("canceling statement"))) << log[0][1].toStdString();
}

// Every way a run can fail closes its row with the error as reason: the preparation, and the
// computation refused by the lock of a run under way elsewhere.
TEST_F(StatementRunTest, EveryFailureClosesTheRunRow)
{
    {
        Session other(m_db->conninfo());
        other.exec(QStringLiteral("BEGIN; SELECT statements_try_lock(false)"));
        auto r = newRun();
        ASSERT_TRUE(r->start(params({1})));
        waitEnd(*r);
        EXPECT_EQ(r->outcome(), TStatementRun::Outcome::Failed);
        EXPECT_TRUE(r->error().startsWith(QStringLiteral("Un calcul de décomptes est déjà en cours sur cette base")))
            << r->error().toStdString();
        EXPECT_EQ(s().value(QStringLiteral("SELECT reason FROM calculations")), r->error().left(200));
        other.exec(QStringLiteral("ROLLBACK"));
    }
    s().exec(QStringLiteral("DELETE FROM calculations; ALTER TABLE canauxvente RENAME TO canauxvente_gone"));
    auto r = newRun();
    EXPECT_THROW(r->start(params({1})), tarsel::Error);
    EXPECT_FALSE(r->isRunning());
    const Rows log = s().rows(QStringLiteral("SELECT stopped IS NOT NULL, reason FROM calculations"));
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log[0][0], QStringLiteral("t"));
    EXPECT_TRUE(log[0][1].contains(QStringLiteral("canauxvente"))) << log[0][1].toStdString();
}

// The directory completion gives a beneficiary without any entry one, and makes it the main one,
// so that the statements print its name.
TEST_F(StatementRunTest, TheDirectoryCompletionMakesTheNewEntryMain)
{
    s().exec(QStringLiteral("SELECT setval('public.annuaire_idannuaire_seq', 1000);"
                            "SELECT fx_benef(40, 'Nouveau'); DELETE FROM public.liensbenefsannuaire WHERE idbeneficiaire = 40;"
                            "UPDATE beneficiaires SET idannuaire_main = NULL WHERE idbeneficiaire = 40"));
    auto r = newRun();
    ASSERT_TRUE(r->start(params({40})));
    waitEnd(*r);
    expectRows(s(), QStringLiteral("SELECT a.fullname, a.postalrecipient, l.ismain, b.idannuaire_main = a.idannuaire "
                                   "FROM public.liensbenefsannuaire l JOIN public.annuaire a USING (idannuaire) "
                                   "JOIN beneficiaires b ON b.idbeneficiaire = l.idbeneficiaire WHERE l.idbeneficiaire = 40"),
               {{"Nouveau", "Nouveau", "t", "t"}});
    EXPECT_EQ(s().value(QStringLiteral("SELECT count(*) FROM tmperrors WHERE typ = 'DIR'")), QStringLiteral("0"));
}
