// The closing of a beneficiary's period on the worked-case fixture: the pay decision shared with the
// printed statement, the balances, provisions and project totals it writes, its one transaction,
// and the refusals that keep it on the run the caller loaded.
#include "statements/Closing.h"
#include "statements/StatementRun.h"
#include "tests/statements/engine/EngineSupport.h"
#include "tests/statements/run/MainConnection.h"

using namespace engine;

namespace {

const QDate kEnd(2025, 3, 31);

class ClosingTest : public FixtureTest
{
protected:
    void SetUp() override
    {
        FixtureTest::SetUp();
        if (IsSkipped())
            return;
        m_main = stmttest::openMain(*m_db);
        // Company 3: a threshold of 150 at home and 200 abroad; beneficiaries due 150, 149.99 and a
        // foreign one due 150.
        s().exec(QStringLiteral(
            "INSERT INTO societes (idsociete, nom, seuildereglementlocal, seuildereglementetranger, seuilsurbrut) "
            "VALUES (3, 'Label Trois', 150, 200, false);"
            "SELECT fx_benef(50, 'Cent Cinquante'); SELECT fx_benef(51, 'Presque'); "
            "SELECT fx_benef(52, 'Loin', p_foreign => true);"
            "SELECT fx_contract(501, 'P-150', 3, 20); SELECT fx_contract(511, 'P-149', 3, 20); SELECT fx_contract(521, 'P-ETR', 3, 20);"
            "SELECT fx_channel(5011, 501, 2); SELECT fx_channel(5111, 511, 2); SELECT fx_channel(5211, 521, 2);"
            "SELECT fx_release(501, 501); SELECT fx_release(511, 511); SELECT fx_release(521, 521);"
            "SELECT fx_link(501, 50); SELECT fx_link(511, 51); SELECT fx_link(521, 52);"
            "SELECT fx_sale(50101, 'S', 501, 10, NULL, 750.00, 4); SELECT fx_sale(51101, 'S', 511, 10, NULL, 749.95, 4);"
            "SELECT fx_sale(52101, 'S', 521, 10, NULL, 750.00, 4)"));
    }

    qint64 compute(const QString &benefs)
    {
        s().exec(run(benefs));
        return s().value(QStringLiteral("SELECT runid FROM tmprun")).toLongLong();
    }

    bool close(qint64 runid, int b, int soc, int pay, const QDate &start = QDate(1900, 1, 1), const QDate &end = kEnd)
    {
        m_log.clear();
        return CloseBeneficiaryPeriod(*m_main, runid, b, soc, pay, start, end, [this](const QString &l) { m_log << l; });
    }

    Rows balances(int b)
    {
        return s().rows(QStringLiteral("SELECT idcontrat, solde FROM benefcontrats WHERE idbeneficiaire = %1 "
                                       "AND datecloture = '2025-03-31' ORDER BY idcontrat").arg(b));
    }

    std::unique_ptr<pg::PgConnection> m_main;
    QStringList m_log;
};

} // namespace

// The rule the closing and the printed statement share, and the balance each choice carries.
TEST(ClosingRule, PayDecisionAndCarriedBalance)
{
    EXPECT_TRUE(StatementPaid(pcByThreshold, 150, 150));
    EXPECT_FALSE(StatementPaid(pcByThreshold, 149.99, 150));
    EXPECT_FALSE(StatementPaid(pcDoNotPay, 1000, 0));
    EXPECT_TRUE(StatementPaid(pcPay, 0, 150));
    const struct { bool negative; int pay; bool paid; bool keeps; const char *line; } cases[] = {
        {true, pcPay, true, true, "      Solde négatif"},
        {false, pcDoNotPay, false, true, "      On ne paye pas"},
        {false, pcPay, false, false, "      On paye"},
        {false, pcByThreshold, false, true, "      Solde positif < Seuil"},
        {false, pcByThreshold, true, false, "      Solde nul"},
    };
    for (const auto &c : cases) {
        const TClosingBalance r = ClosingBalanceRule(c.negative, c.pay, c.paid);
        EXPECT_EQ(r.keepsBalance, c.keeps) << c.line;
        EXPECT_EQ(r.logLine, QString::fromUtf8(c.line));
    }
}

// The threshold is met at exactly its amount, not a cent below; abroad the foreign threshold
// counts; the pay choices override it; a negative balance is always carried.
TEST_F(ClosingTest, ThePaidRuleDecidesWhatIsCarried)
{
    const qint64 runid = compute(QStringLiteral("{50,51,52,8}"));
    const struct { int b, soc, pay; const char *contract, *stored, *line; } cases[] = {
        {50, 3, pcByThreshold, "501", "0", "      Solde nul"},
        {51, 3, pcByThreshold, "511", "149.99", "      Solde positif < Seuil"},
        {52, 3, pcByThreshold, "521", "150", "      Solde positif < Seuil"},
        {50, 3, pcDoNotPay, "501", "150", "      On ne paye pas"},
        {51, 3, pcPay, "511", "0", "      On paye"},
        {8, 1, pcPay, "71", "-180", "      Solde négatif"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        ASSERT_TRUE(close(runid, c.b, c.soc, c.pay)) << m_log.join(QLatin1Char('\n')).toStdString();
        expectRows(s(), QStringLiteral("SELECT idcontrat, solde FROM benefcontrats WHERE idbeneficiaire = %1 "
                                       "AND datecloture = '2025-03-31'").arg(c.b), {{c.contract, c.stored}});
        EXPECT_TRUE(m_log.contains(QString::fromUtf8(c.line))) << m_log.join(QLatin1Char('\n')).toStdString();
    }
}

// A negative group does not lower the amount due of the others: 100, -30 and 50 owe 150.
TEST_F(ClosingTest, GroupsSumOnlyWhatIsDue)
{
    s().exec(QStringLiteral("SELECT fx_benef(53, 'Groupes');"
                            "SELECT fx_contract(531, 'G-A', 1, 10, 'A'); SELECT fx_contract(532, 'G-B', 1, 10, 'B');"
                            "SELECT fx_contract(533, 'G-C', 1, 10, 'C');"
                            "SELECT fx_link(531, 53, 1, 1, 100); SELECT fx_link(532, 53, 1, 1, -30); SELECT fx_link(533, 53, 1, 1, 50)"));
    const qint64 runid = compute(QStringLiteral("{53}"));
    ASSERT_TRUE(close(runid, 53, 1, pcByThreshold));
    EXPECT_TRUE(m_log.contains(QStringLiteral("    contrat: 531, TotAPayer=150.00, Solde=100.00, Seuil=50.00, NSolde=100.00")))
        << m_log.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(m_log.contains(QStringLiteral("  Montant dû=150.00, Montant pour seuil=150.00, Seuil=50.00, Payé")));
    EXPECT_EQ(balances(53), (Rows{{"531", "0"}, {"532", "-30"}, {"533", "0"}}));
}

// Closing again at the same date replaces that closing: one balance, one provision and one project
// total per contract and date; each company of a beneficiary closed in turn gets its own. The
// previous project total is the one before the contract's own period start, whatever start the
// caller passes.
TEST_F(ClosingTest, ClosingTwiceAtOneDateKeepsOneRowPerContract)
{
    const qint64 runid = compute(QStringLiteral("{4,1}"));
    ASSERT_TRUE(close(runid, 4, 1, pcByThreshold)) << m_log.join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(close(runid, 4, 1, pcPay)) << m_log.join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(close(runid, 1, 1, pcByThreshold));
    ASSERT_TRUE(close(runid, 1, 2, pcByThreshold));
    expectRows(s(), QStringLiteral("SELECT idcontrat, count(*) FROM benefcontrats WHERE datecloture = '2025-03-31' "
                                   "GROUP BY 1 ORDER BY 1"), {{"11", "1"}, {"12", "1"}, {"31", "1"}});
    expectRows(s(), QStringLiteral("SELECT idcontrat, count(*) FROM provisions WHERE datecloture = '2025-03-31' "
                                   "GROUP BY 1 ORDER BY 1"), {{"11", "1"}, {"12", "1"}, {"31", "1"}});
    expectRows(s(), QStringLiteral("SELECT idprojet, idcontrat, qte, ca FROM ventesprojets WHERE datecloture = '2025-03-31'"),
               {{"31", "31", "1200", "12000"}});
    expectRows(s(), QStringLiteral("SELECT idcontrat, datedernierecloture FROM contrats WHERE idcontrat IN (11, 12, 31) ORDER BY 1"),
               {{"11", "2025-03-31"}, {"12", "2025-03-31"}, {"31", "2025-03-31"}});
}

// A failure in the last step takes back everything the call wrote before it.
TEST_F(ClosingTest, AFailureInTheProjectTotalsRollsBackEverything)
{
    const qint64 runid = compute(QStringLiteral("{4}"));
    s().exec(QStringLiteral("CREATE FUNCTION fx_fail() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                            "RAISE EXCEPTION 'injected failure'; END $$;"
                            "CREATE TRIGGER fx_fail BEFORE INSERT ON ventesprojets FOR EACH ROW EXECUTE FUNCTION fx_fail()"));
    EXPECT_FALSE(close(runid, 4, 1, pcByThreshold));
    EXPECT_EQ(m_log.last(), QStringLiteral("Clôture avortée : injected failure"));
    EXPECT_EQ(balances(4), Rows{});
    EXPECT_EQ(s().value(QStringLiteral("SELECT count(*) FROM provisions")), QStringLiteral("0"));
    EXPECT_EQ(s().value(QStringLiteral("SELECT datedernierecloture FROM contrats WHERE idcontrat = 31")), QStringLiteral("2024-12-31"));
}

// The closing acts only on the run the caller loaded, never while a computation replaces it; its
// date is that run's period end.
TEST_F(ClosingTest, TheClosingKeepsToTheLoadedRun)
{
    const qint64 runid = compute(QStringLiteral("{4}"));
    {
        Session computing(m_db->conninfo());
        computing.exec(QStringLiteral("BEGIN; SELECT statements_try_lock(false)"));
        EXPECT_FALSE(close(runid, 4, 1, pcByThreshold));
        EXPECT_EQ(m_log.last(), QStringLiteral("Clôture avortée : un calcul de décomptes est en cours"));
        computing.exec(QStringLiteral("ROLLBACK")); // at once: a closed session lets go of its lock later
    }
    EXPECT_FALSE(close(runid + 1, 4, 1, pcByThreshold));
    EXPECT_EQ(m_log.last(), QStringLiteral("Clôture avortée : Les résultats ont été remplacés par un autre calcul : rechargez-les"));
    EXPECT_EQ(balances(4), Rows{});

    ASSERT_TRUE(close(runid, 4, 1, pcByThreshold, QDate(2025, 4, 1), QDate(2025, 6, 30)));
    EXPECT_TRUE(m_log.contains(QStringLiteral("  Date de clôture du calcul retenue : 31/03/2025")));
    EXPECT_EQ(balances(4).size(), 1);
    EXPECT_EQ(s().value(QStringLiteral("SELECT datedernierecloture FROM contrats WHERE idcontrat = 31")), QStringLiteral("2025-03-31"));
}

// The project totals are the run's own lines: a title on two contracts of one beneficiary counts
// once for each, not once per linked contract.
TEST_F(ClosingTest, ProjectTotalsCountTheRunsOwnLines)
{
    s().exec(QStringLiteral("SELECT fx_benef(54, 'Titres'); INSERT INTO projets (idprojet, nom) VALUES (54, 'Projet 54');"
                            "SELECT fx_contract(541, 'T-1', 1, 10); SELECT fx_contract(542, 'T-2', 1, 10);"
                            "SELECT fx_channel(5411, 541, 2); SELECT fx_channel(5421, 542, 2);"
                            "SELECT fx_title(54, 541, 100, 54); INSERT INTO titrecontrat (idtitre, idcontrat, ratio) VALUES (54, 542, 100);"
                            "SELECT fx_link(541, 54); SELECT fx_link(542, 54); SELECT fx_sale(5401, 'T', 54, 10, NULL, 100, 4)"));
    const qint64 runid = compute(QStringLiteral("{54}"));
    ASSERT_TRUE(close(runid, 54, 1, pcByThreshold)) << m_log.join(QLatin1Char('\n')).toStdString();
    expectRows(s(), QStringLiteral("SELECT idprojet, idcontrat, qte FROM ventesprojets WHERE idprojet = 54 ORDER BY idcontrat"),
               {{"54", "541", "10"}, {"54", "542", "10"}});
}

// Paid is decided on the amount the statement measures (after contributions), not on the balances:
// 50 due is 45.23 after CSG and RDS, below a threshold of 50.
TEST_F(ClosingTest, PaidIsDecidedOnTheStatementsAmount)
{
    s().exec(QStringLiteral("SELECT fx_benef(55, 'Cotisant', p_charges => true); SELECT fx_contract(551, 'C-1', 1, 20);"
                            "SELECT fx_channel(5511, 551, 2); SELECT fx_release(551, 551); SELECT fx_link(551, 55);"
                            "SELECT fx_sale(5501, 'S', 551, 10, NULL, 250, 4)"));
    const qint64 runid = compute(QStringLiteral("{55}"));
    ASSERT_TRUE(close(runid, 55, 1, pcByThreshold));
    EXPECT_TRUE(m_log.contains(QStringLiteral("  Montant dû=50.00, Montant pour seuil=45.23, Seuil=50.00, Non payé")))
        << m_log.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(balances(55), (Rows{{"551", "50"}}));
    EXPECT_TRUE(m_log.contains(QStringLiteral("      Solde positif < Seuil"))) << m_log.join(QLatin1Char('\n')).toStdString();
}

// "*" contracts stand alone: a negative one keeps its debt and lowers nothing else.
TEST_F(ClosingTest, StarContractsStandAlone)
{
    const qint64 runid = compute(QStringLiteral("{10}"));
    ASSERT_TRUE(close(runid, 10, 1, pcByThreshold));
    EXPECT_TRUE(m_log.contains(QStringLiteral("  Montant dû=330.00, Montant pour seuil=298.55, Seuil=50.00, Payé")))
        << m_log.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(balances(10), (Rows{{"91", "0"}, {"92", "0"}, {"93", "-50"}, {"94", "0"}}));
}

// Every provision due is released, not one per contract; the new one is booked.
TEST_F(ClosingTest, EveryDueProvisionIsReleased)
{
    s().exec(QStringLiteral("INSERT INTO provisions (idprov, idcontrat, datecloture, montant) VALUES "
                            "(9001, 61, '2024-06-30', 10), (9002, 61, '2024-09-30', 5), (9003, 61, '2024-12-31', 7)"));
    const qint64 runid = compute(QStringLiteral("{7}"));
    ASSERT_TRUE(close(runid, 7, 1, pcByThreshold));
    expectRows(s(), QStringLiteral("SELECT idprov, dateliberation FROM provisions WHERE idprov > 9000 ORDER BY 1"),
               {{"9001", "2025-03-31"}, {"9002", "2025-03-31"}, {"9003", "NULL"}});
    expectRows(s(), QStringLiteral("SELECT p.montant = t.retours FROM provisions p JOIN tmpctr t USING (idcontrat) "
                                   "WHERE p.datecloture = '2025-03-31'"), {{"t"}});
}

// A share with a zero denominator neither stops the summary nor the closing.
TEST_F(ClosingTest, AZeroShareDenominatorStopsNothing)
{
    s().exec(QStringLiteral("SELECT fx_benef(56, 'Part Nulle'); SELECT fx_contract(561, 'Z-1', 1, 10); SELECT fx_link(561, 56, 1, 0)"));
    const qint64 runid = compute(QStringLiteral("{56}"));
    EXPECT_EQ(LoadStatementResults(*m_main).summary.rowCount(), 1);
    ASSERT_TRUE(close(runid, 56, 1, pcByThreshold)) << m_log.join(QLatin1Char('\n')).toStdString();
}

// Provisions of the closing date survive on a contract that gets no new one (an inactive contract).
TEST_F(ClosingTest, OnlyContractsClosedLoseTheirProvisionsOfTheDate)
{
    s().exec(QStringLiteral("SELECT fx_benef(57, 'Inactif'); SELECT fx_contract(571, 'A-1', 1, 10); SELECT fx_contract(572, 'I-1', 1, 10);"
                            "UPDATE contrats SET isactive = false WHERE idcontrat = 572; SELECT fx_link(571, 57); SELECT fx_link(572, 57);"
                            "INSERT INTO provisions (idcontrat, datecloture, montant) VALUES (572, '2025-03-31', 42), (571, '2025-03-31', 9)"));
    const qint64 runid = compute(QStringLiteral("{57}"));
    ASSERT_TRUE(close(runid, 57, 1, pcByThreshold));
    expectRows(s(), QStringLiteral("SELECT idcontrat, montant FROM provisions ORDER BY idcontrat"), {{"571", "0"}, {"572", "42"}});
}

// A period that another closing at another date already settled is not closed over again.
TEST_F(ClosingTest, AnOverlapWithAnEarlierClosingIsRefused)
{
    const qint64 runid = compute(QStringLiteral("{4}"));
    s().exec(QStringLiteral("UPDATE contrats SET datedernierecloture = '2025-02-28' WHERE idcontrat = 31"));
    EXPECT_FALSE(close(runid, 4, 1, pcByThreshold));
    EXPECT_EQ(m_log.last(), QStringLiteral("Clôture avortée : le contrat DIANE-1 a déjà été clôturé au 28/02/2025, dans la période décomptée"));
    EXPECT_EQ(balances(4), Rows{});
}
