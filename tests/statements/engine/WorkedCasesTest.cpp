// The worked cases of the statement computation, on one fixture database: one run per case, every
// expected row of the result tables and of the settlement compared value by value at the stored
// precision (4 decimals for lines, cents elsewhere).
#include "tests/statements/engine/EngineSupport.h"

#include <memory>

using namespace engine;

namespace {

// Expected rows list their values by position, so a column added, removed or moved in one of these
// queries means editing each row compared with it. The ORDER BY fixes which expected row meets
// which result row.
const QString kVen = QStringLiteral(
    "SELECT id, idcontrat, uniqueobjectid, baseprix, prixu, prix, qte, qteinitiale, montant, brut, prorata, ajustsup, "
    "taux, brutad, numpalier, qteeqtoadd, capourventesanterieures, cumulventes, retours, assiettesdrm_fr, "
    "assiettesdrm_etr, drm, libellecanal FROM tmpven ORDER BY idtmpven");
const QString kCtr = QStringLiteral(
    "SELECT idcontrat, idsociete, lettrage, nom, brut, baseredevance, retours, ppr, totalsdrm, idprovision, "
    "soldeanterieur, nouveausolde, datedebutdecompte FROM tmpctr ORDER BY idcontrat");
// Where one run covers several beneficiaries, sorting on idtmpbenef compares the rows in the order
// the computation wrote them, not by beneficiary or contract number.
const QString kBenef = QStringLiteral(
    "SELECT idbeneficiaire, idcontrat, idsoc, numctr, nombenef, lettrage, partn, partd, brut, droits, share, soldepre, "
    "mvts, solde, nsolde, retenuesource, res, ret, sdrm FROM tmpbenef ORDER BY idtmpbenef");
// The settlement is obtained by calling a function without arguments, so it has to be read after
// runFor, in the same session, while the results of that run are still in place.
const QString kNet = QStringLiteral(
    "SELECT idbeneficiaire, idsociete, calculercotisations, csgi, csgni, rds, prelsoc, capssolidarite, capsrsa, "
    "preluniquesolidarite, withholdingtax, tva, cssalfretranger, cspatfretranger, totdu, totalapres, totalpourseuil, "
    "seuil FROM calculate_net_tarsel()");
// Cases that expect a clean run compare this with an empty list, which asserts that no row at all
// was reported.
const QString kErrors = QStringLiteral(
    "SELECT idvente, idcontrat, iddistributeur, idtypedistributeur, idpays, idtitre, idsupport, qte, montant, typ, msg "
    "FROM tmperrors ORDER BY typ, idvente, idcontrat");

// A settlement row with nothing but the amount due, its total and threshold.
Row plainNet(const char *b, const char *soc, const char *due, const char *seuil, const char *tva = "0")
{
    // The values follow the column order of kNet: eight zeros run from csgi to withholdingtax,
    // then comes the VAT, then two more zeros. The same amount fills totdu, totalapres and
    // totalpourseuil, so a row with a deduction, where these differ, has to be written out in
    // full.
    return {b, soc, "f", "0", "0", "0", "0", "0", "0", "0", "0", tva, "0", "0", due, due, due, seuil};
}

// The cases share one database, and some of them write closings, sales or contracts into it. They
// stay independent because each one computes its own beneficiaries; a new case that writes data
// needs a beneficiary number no other case uses.
class WorkedCases : public ::testing::Test
{
protected:
    static void TearDownTestSuite()
    {
        // The session goes first because it was opened on the database that the next line disposes
        // of.
        s_session.reset();
        s_db.reset();
    }
    void SetUp() override
    {
        TARSEL_REQUIRE_DB();
        // Only the first case to get here creates the database and loads the fixture; later ones
        // find s_db set and reuse it with whatever earlier cases have written.
        if (!s_db) {
            s_db = std::make_unique<testdb::TestDatabase>();
            s_session = std::make_unique<Session>(s_db->conninfo());
            schemainstall::exec(s_session->get(), schemainstall::readFile(fixturePath()), QStringLiteral("fixture.sql"));
        }
    }
    Session &s() { return *s_session; }
    // The default date closes the first quarter of 2025. Cases that follow a balance or a
    // provision over several periods pass a later date for the next runs.
    void runFor(const QString &benefs, const QString &datemax = QStringLiteral("2025-03-31"))
    {
        // Notices pile up in the session shared by the cases, so without this a comparison of the
        // whole sequence would also see those of earlier runs.
        s().notices.clear();
        s().exec(run(benefs, datemax));
    }

    // GoogleTest builds a new fixture object for each test, so only static members can carry the
    // database and its session from one case to the next.
    static std::unique_ptr<testdb::TestDatabase> s_db;
    static std::unique_ptr<Session> s_session;
};
std::unique_ptr<testdb::TestDatabase> WorkedCases::s_db;
std::unique_ptr<Session> WorkedCases::s_session;

} // namespace

// Two companies give two settlement rows; a company beneficiary pays VAT at 20 %; the contract's
// royalty base applies to the line.
TEST_F(WorkedCases, F1TwoCompaniesCompanyVatContractBase)
{
    runFor(QStringLiteral("{1}"));
    expectRows(s(), kVen, {
        {"1101", "11", "S11/11", "0", "10.0000", "10.0000", "100", "100", "700.0000", "1000.0000", "100/100", "0", "10",
         "90.0000", "1", "100", "1000.0000", "0", "0", "0", "0", "0", "Canal 111"},
        {"1102", "12", "T12/12", "2", "1.0000", "NULL", "50", "50", "50.0000", "50.0000", "100 %", "0", "20",
         "10.0000", "1", "50", "50.0000", "0", "0", "0", "0", "0", "Canal 121"}});
    expectRows(s(), kCtr, {
        {"11", "1", "NULL", "ALICE-1", "90.00", "90", "0", "0", "0", "NULL", "0", "90.00", "2025-01-01"},
        {"12", "2", "NULL", "ALICE-2", "10.00", "100", "0", "0", "0", "NULL", "0", "10.00", "2025-01-01"}});
    expectRows(s(), kBenef, {
        {"1", "11", "1", "ALICE-1", "Alice Prod", "NULL", "1", "1", "90.00", "90.00", "90.00", "0", "0", "90.00", "90.00", "0", "0", "0", "0"},
        {"1", "12", "2", "ALICE-2", "Alice Prod", "NULL", "1", "1", "10.00", "10.00", "10.00", "0", "0", "10.00", "10.00", "0", "0", "0", "0"}});
    // VAT is shown beside the amount due and is not added to it: 18.00 is 20 % of 90.00, yet the
    // totals stay at 90.00. The threshold differs by company, 50 for the first and 0 for the
    // second.
    expectRows(s(), kNet, {plainNet("1", "1", "90.00", "50", "18.00"), plainNet("1", "2", "10.00", "0", "2.00")});
    expectRows(s(), kErrors, {});
    // The list of beneficiaries adds up both companies: 90.00 + 10.00 = 100.
    expectRows(s(), QStringLiteral("SELECT idbeneficiaire, brutp, brutn, reserves, isdone, soldectr FROM tmplistebenefs"),
               {{"1", "100", "0", "0", "t", "100"}});
}

// A shared contract is computed once; each half-cent share rounds to the even cent; the notices
// follow the fixed sequence.
TEST_F(WorkedCases, F2SharedContractHalfCentShares)
{
    runFor(QStringLiteral("{2,3}"));
    // A single line is expected although two beneficiaries are computed; a second one would mean
    // that the shared contract had been computed again.
    expectRows(s(), QStringLiteral("SELECT id, idcontrat, brut, taux, brutad FROM tmpven"),
               {{"2101", "21", "100.1000", "10", "10.0100"}});
    expectRows(s(), QStringLiteral("SELECT idcontrat, brut FROM tmpctr"), {{"21", "10.01"}});
    // Half of 10.01 is 5.005, which goes to 5.00 for each. The two shares therefore total 10.00,
    // and the remaining cent is given to neither.
    expectRows(s(), kBenef, {
        {"2", "21", "1", "DUO-1", "Bruno Martin", "NULL", "1", "2", "10.01", "10.01", "5.00", "0", "0", "5.00", "5.00", "0", "0", "0", "0"},
        {"3", "21", "1", "DUO-1", "Chloé Durand", "NULL", "1", "2", "10.01", "10.01", "5.00", "0", "0", "5.00", "5.00", "0", "0", "0", "0"}});
    expectRows(s(), kNet, {plainNet("2", "1", "5.00", "50"), plainNet("3", "1", "5.00", "50")});
    expectRows(s(), kErrors, {});
    // The order is part of the check. For the second beneficiary the contract is still announced,
    // but the project and sales steps are absent because its lines already exist from the first
    // pass.
    EXPECT_EQ(s().notices.join(QStringLiteral(" · ")),
              QStringLiteral("status: Préparation du calcul · maxbenef: 2 · benef: Bruno Martin (2) · progressbenef: 1 · "
                             "maxctr: 1 · ctr: DUO-1 · progressctr: 1 · maxprj: 1 · maxventes: 1 · progressprj: 1 · "
                             "progressvente: 1 · status: Soldes et compensations · benef: Chloé Durand (3) · "
                             "progressbenef: 2 · maxctr: 1 · ctr: DUO-1 · progressctr: 1 · "
                             "status: Soldes et compensations · status: Calcul terminé"));
}

// A line that crosses a tier limit is split: 400 units at 8 %, 200 at 10 %, the count carried on
// from the previous closing.
TEST_F(WorkedCases, F3LineSplitAtATierLimit)
{
    runFor(QStringLiteral("{4}"));
    // The count stands at 600 before this sale, so 400 units bring it to the limit of 1000 and the
    // other 200 take it to 1200. Amount and gross are split in the same 2 to 1 ratio: 2800 and
    // 1400, 4000 and 2000.
    expectRows(s(), QStringLiteral("SELECT numpalier, qte, qteinitiale, montant, brut, taux, brutad, qteeqtoadd, "
                                   "capourventesanterieures, cumulventes FROM tmpven ORDER BY idtmpven"), {
        {"1", "400", "400", "2800.0000", "4000.0000", "8", "320.0000", "400", "4000.0000", "1000"},
        {"2", "200", "200", "1400.0000", "2000.0000", "10", "200.0000", "200", "2000.0000", "1200"}});
    expectRows(s(), QStringLiteral("SELECT idcontrat, brut FROM tmpctr"), {{"31", "520.00"}});
    // The project keeps the count reached after both parts, 1200, not the 600 units of this sale.
    expectRows(s(), QStringLiteral("SELECT idprojet, idcontrat, nom, totalventes FROM tmpprojets"),
               {{"31", "31", "Premier album", "1200"}});
    expectRows(s(), kNet, {plainNet("4", "1", "520.00", "50")});
    expectRows(s(), kErrors, {});
}

// Streams count towards tiers through the contract's equivalence (a divisor).
TEST_F(WorkedCases, F4StreamThroughEquivalence)
{
    runFor(QStringLiteral("{5}"));
    // The gross of 750.00 at 0.0030 a stream stands for 250000 streams; divided by 1000 they add
    // only 250 to the count. The equivalence affects the tier count alone: the money is still 12 %
    // of the full 750.00, that is 90.00.
    expectRows(s(), QStringLiteral("SELECT equivalence, qteeqtoadd, qteaj, cumulventes, numpalier, baseprix, prixu, brut, "
                                   "taux, brutad FROM tmpven"),
               {{"1000", "250", "250", "250", "1", "2", "0.0030", "750.0000", "12", "90.0000"}});
    expectRows(s(), QStringLiteral("SELECT idcontrat, brut FROM tmpctr"), {{"41", "90.00"}});
    expectRows(s(), QStringLiteral("SELECT idprojet, idcontrat, totalventes FROM tmpprojets"), {{"41", "41", "250"}});
    expectRows(s(), kErrors, {});
}

// A synchronisation needs no channel: the contract's synchro share and the title's ratio apply.
TEST_F(WorkedCases, F5Synchronisation)
{
    runFor(QStringLiteral("{6}"));
    // 1000.00 × 50/100 for the title × 50 % for the contract = 250.00. The line adds nothing to
    // the tier count and gives no basis for returns or SDRM, hence the zeros.
    expectRows(s(), QStringLiteral("SELECT baseprix, libellecanal, provenance, proratan, proratad, prorata, brut, ajustsup, "
                                   "taux, brutad, qteeqtoadd, retours, assiettesdrm_fr, assiettesdrm_etr, "
                                   "assiettesdrm_fr_special, assiettesdrm_etr_special FROM tmpven"),
               {{"2", "Synchro", "Pub TV marque X", "50", "100", "50 %", "1000.0000", "0", "50", "250.0000", "0", "0",
                 "0", "0", "0", "0"}});
    expectRows(s(), QStringLiteral("SELECT idcontrat, brut FROM tmpctr"), {{"51", "250.00"}});
    expectRows(s(), kErrors, {});
}

// A returns provision is booked, held for six months, then released; SDRM is taken at the French
// rate. The closings between the runs are written as the closing writes them.
TEST_F(WorkedCases, F6ProvisionBookedThenReleasedAndSdrm)
{
    runFor(QStringLiteral("{7}"));
    expectRows(s(), QStringLiteral("SELECT brut, brutad, retours, assiettesdrm_fr, assiettesdrm_etr, drm FROM tmpven"),
               {{"800.0000", "80.0000", "16.0000", "720.0000", "0", "14.4000"}});
    // The returns provision is 20 % of 80.00, or 16.00, so the ordinary percentage applied and not
    // the 30 % one. SDRM is 2 % of the 720.00 basis, or 14.40.
    expectRows(s(), QStringLiteral("SELECT brut, retours, ppr, totalsdrm, tauxsdrmfr, tauxsdrmetr, pctretours, "
                                   "pctretourssupcourts, idprovision FROM tmpctr"),
               {{"80.00", "16.00", "0.00", "14.40", "2", "1", "20", "30", "NULL"}});
    // What is left for the beneficiary is 80.00 - 16.00 - 14.40 = 49.60, just under the threshold
    // of 50, which is why the closing below carries it forward as unpaid.
    expectRows(s(), kBenef, {{"7", "61", "1", "GASPARD-1", "Gaspard", "NULL", "1", "1", "80.00", "49.60", "49.60", "0",
                              "0", "49.60", "49.60", "0", "0", "16.00", "14.40"}});
    expectRows(s(), kNet, {plainNet("7", "1", "49.60", "50")});
    expectRows(s(), kErrors, {});

    // closing A: not paid (49.60 < 50), provision 16.00 booked
    s().exec(QStringLiteral("INSERT INTO benefcontrats (idbeneficiaire, idcontrat, solde, datecloture) VALUES (7, 61, 49.60, '2025-03-31');"
                            "INSERT INTO provisions (idprov, idcontrat, datecloture, montant) VALUES (9001, 61, '2025-03-31', 16.00);"
                            "UPDATE contrats SET datedernierecloture = '2025-03-31' WHERE idcontrat = 61"));
    // The last closing date moves the start of the period to the following day, 2025-04-01. The
    // earlier sale falls outside it, so there is no line, and the balance of 49.60 is only carried
    // over.
    runFor(QStringLiteral("{7}"), QStringLiteral("2025-06-30"));
    // The provision is three months old here and must not be released yet.
    expectRows(s(), QStringLiteral("SELECT ppr, idprovision, datedebutdecompte FROM tmpctr"), {{"0", "NULL", "2025-04-01"}});
    expectRows(s(), QStringLiteral("SELECT droits, soldepre, solde, nsolde FROM tmpbenef"), {{"0.00", "49.60", "49.60", "49.60"}});
    expectRows(s(), QStringLiteral("SELECT count(*) FROM tmpven"), {{"0"}});

    // closing B: still not paid, an empty provision
    s().exec(QStringLiteral("INSERT INTO benefcontrats (idbeneficiaire, idcontrat, solde, datecloture) VALUES (7, 61, 49.60, '2025-06-30');"
                            "INSERT INTO provisions (idcontrat, datecloture, montant) VALUES (61, '2025-06-30', 0);"
                            "UPDATE contrats SET datedernierecloture = '2025-06-30' WHERE idcontrat = 61"));
    // Six months after 2025-03-31 the provision of closing A falls due. Its number was set by hand
    // to 9001 so that the checks can tell it from the empty provision of closing B.
    runFor(QStringLiteral("{7}"), QStringLiteral("2025-09-30"));
    expectRows(s(), QStringLiteral("SELECT idcontrat, idprov, montant FROM tmpprovisions"), {{"61", "9001", "16.00"}});
    expectRows(s(), QStringLiteral("SELECT ppr, idprovision FROM tmpctr"), {{"16.00", "9001"}});
    // The released 16.00 counts as rights of the period although nothing was sold: 49.60 + 16.00 =
    // 65.60, which now passes the threshold.
    expectRows(s(), QStringLiteral("SELECT droits, res, soldepre, solde, nsolde FROM tmpbenef"),
               {{"16.00", "16.00", "49.60", "65.60", "65.60"}});
    expectRows(s(), kNet, {plainNet("7", "1", "65.60", "50")});
}

// A negative carried balance is recouped over two periods.
TEST_F(WorkedCases, F7NegativeBalanceRecouped)
{
    runFor(QStringLiteral("{8}"));
    expectRows(s(), QStringLiteral("SELECT brutad FROM tmpven"), {{"120.0000"}});
    // -300.00 + 120.00 = -180.00: the rights reduce the debt without clearing it.
    expectRows(s(), QStringLiteral("SELECT soldepre, solde, nsolde FROM tmpbenef"), {{"-300.00", "-180.00", "-180.00"}});
    // A negative balance gives an amount due of zero, never a negative one; the debt lives on in
    // nsolde alone.
    expectRows(s(), kNet, {plainNet("8", "1", "0", "50")});

    // The new balance and closing date are stored by hand so that the second run starts from
    // -180.00. The sale is dated 2025-05-15 to fall in that second period.
    s().exec(QStringLiteral("INSERT INTO benefcontrats (idbeneficiaire, idcontrat, solde, datecloture) VALUES (8, 71, -180.00, '2025-03-31');"
                            "UPDATE contrats SET datedernierecloture = '2025-03-31' WHERE idcontrat = 71;"
                            "SELECT fx_sale(7102, 'S', 71, 125, NULL, 1250.00, 4, 1, '2025-05-15')"));
    runFor(QStringLiteral("{8}"), QStringLiteral("2025-06-30"));
    // Only the new sale may appear; the first one, already counted in the carried balance, would
    // otherwise be recouped twice.
    expectRows(s(), QStringLiteral("SELECT id, brutad FROM tmpven"), {{"7102", "250.0000"}});
    expectRows(s(), QStringLiteral("SELECT soldepre, solde, nsolde FROM tmpbenef"), {{"-180.00", "70.00", "70.00"}});
    expectRows(s(), kNet, {plainNet("8", "1", "70.00", "50")});
}

// An advance is a movement of the period; a net movement is left to the report.
TEST_F(WorkedCases, F8AdvanceAndNetMovement)
{
    runFor(QStringLiteral("{9}"));
    // The advance is stored as a positive movement and subtracted: 200.00 - 500.00 = -300.00. The
    // rights themselves stay at 200.00.
    expectRows(s(), kBenef, {{"9", "81", "1", "INES-1", "Ines", "NULL", "1", "1", "200.00", "200.00", "200.00", "0",
                              "500.00", "-300.00", "-300.00", "0", "0", "0", "0"}});
    expectRows(s(), kNet, {plainNet("9", "1", "0.00", "50")});
    expectRows(s(), kErrors, {});
}

// A letter groups contracts so that a negative one lowers the others; "*" contracts stand alone.
TEST_F(WorkedCases, F9CrossCollateralisation)
{
    runFor(QStringLiteral("{10}"));
    // In group A, 400.00 - 150.00 leaves 250.00 on contract 91 and brings 92 to zero. Contracts 93
    // and 94 share the "*" mark but are not netted even with each other, so -50.00 and 80.00
    // stand.
    expectRows(s(), QStringLiteral("SELECT idcontrat, lettrage, droits, soldepre, solde, nsolde FROM tmpbenef ORDER BY idtmpbenef"), {
        {"91", "A", "400.00", "0", "400.00", "250.00"},
        {"92", "A", "0.00", "-150.00", "-150.00", "0.00"},
        {"93", "*", "0.00", "-50.00", "-50.00", "-50.00"},
        {"94", "*", "80.00", "0", "80.00", "80.00"}});
    // The amount due adds the positive new balances, 250.00 + 80.00 = 330.00, and ignores the
    // -50.00. Contributions are deducted here: 330.00 - 22.05 - 7.78 - 1.62 = 298.55, and it is
    // this reduced total that is compared with the threshold.
    expectRows(s(), kNet, {{"10", "1", "t", "22.05", "7.78", "1.62", "0", "0", "0", "0", "0", "0", "0", "0", "330.00",
                            "298.55", "298.55", "50"}});
    expectRows(s(), kErrors, {});
}

// The groups' remainders: the largest balance of the sharing sign takes the odd cent, ties to the
// lowest contract.
TEST_F(WorkedCases, F9DistributionRemainders)
{
    // The group's sum is shared among the balances of its own sign, in proportion, and the others
    // go to zero. 400, 100 and -150 leave 350, shared as 280 and 70. 10, 10, 10 and -20 leave 10,
    // or 3.33 each, and the odd cent goes to the first contract. When the sum is zero, each
    // balance becomes zero.
    const struct { const char *soldes; const char *nsoldes; } cases[] = {
        {"400,100,-150", "280.00,70.00,0.00"},
        {"10,10,10,-20", "3.34,3.33,3.33,0.00"},
        {"-10,-20,5", "-8.33,-16.67,0.00"},
        {"30,-30", "0.00,0.00"},
    };
    // Each pass removes the previous group before building its own. The numbers are reused, and
    // the groups differ in size, so contract 134 of the four-contract case would otherwise still
    // weigh on the three-contract one.
    for (const auto &c : cases) {
        // contracts 131.. in one group "B" of beneficiary 14, with the given balances carried in
        s().exec(QStringLiteral("DELETE FROM liencontratbenef WHERE idbeneficiaire = 14; DELETE FROM benefcontrats WHERE idbeneficiaire = 14;"
                                "DELETE FROM contrats WHERE idcontrat BETWEEN 131 AND 139; DELETE FROM paliers WHERE idcontrat BETWEEN 131 AND 139;"
                                "DELETE FROM beneficiaires WHERE idbeneficiaire = 14; DELETE FROM public.liensbenefsannuaire WHERE idbeneficiaire = 14;"
                                "DELETE FROM public.annuaire WHERE idannuaire = 14; SELECT fx_benef(14, 'Nina')"));
        const QStringList soldes = QString::fromLatin1(c.soldes).split(QLatin1Char(','));
        // The balance at position i goes to contract 131 + i, which lets the expected values be
        // read in contract order. The first arg() replaces each %1, both the number and the name,
        // and the second fills in the balance.
        for (int i = 0; i < soldes.size(); ++i)
            s().exec(QStringLiteral("SELECT fx_contract(%1, 'NINA-%1', 1, 10, 'B'); SELECT fx_link(%1, 14, 1, 1, %2)")
                         .arg(131 + i).arg(soldes[i]));
        runFor(QStringLiteral("{14}"));
        Rows expected;
        for (const QString &n : QString::fromLatin1(c.nsoldes).split(QLatin1Char(',')))
            expected << Row{n};
        // The cases run in one loop, so a failure message needs the starting balances to show
        // which of them broke.
        SCOPED_TRACE(c.soldes);
        expectRows(s(), QStringLiteral("SELECT nsolde FROM tmpbenef ORDER BY idcontrat"), expected);
    }
}

// A price in US dollars is converted at the stored rate; the amount, already in euros, is not; a
// foreign beneficiary is withheld at source and compared with the foreign threshold.
TEST_F(WorkedCases, F10DollarPriceForeignWithholding)
{
    runFor(QStringLiteral("{11}"));
    // The gross of 108.0000 is ten times the converted price of 10.8000, and 10 % of it gives
    // 10.8000. Converting the amount as well would apply the rate twice.
    expectRows(s(), QStringLiteral("SELECT prixu, prix, brut, brutad, pays, poidspays, assiettesdrm_fr, assiettesdrm_etr, "
                                   "assiettesdrm_fr_special, assiettesdrm_etr_special FROM tmpven"),
               {{"10.8000", "10.8000", "108.0000", "10.8000", "US", "1", "0", "0", "0", "0"}});
    // The balance stays at 10.80, before tax; the 15 is a percentage that is applied only in the
    // settlement.
    expectRows(s(), QStringLiteral("SELECT retenuesource, solde, nsolde FROM tmpbenef"), {{"15", "10.80", "10.80"}});
    // 15 % of 10.80 is 1.62, leaving 9.18. The total compared with the threshold is the one after
    // withholding, and the threshold is 100 here instead of 50.
    expectRows(s(), kNet, {{"11", "1", "f", "0", "0", "0", "0", "0", "0", "0", "1.62", "0", "0", "0", "10.80", "9.18",
                            "9.18", "100"}});
    expectRows(s(), kErrors, {});
}

// An exact country beats a country group; a sale no channel takes is written at rate 0 and reported.
TEST_F(WorkedCases, F11MostSpecificChannelAndNoChannel)
{
    runFor(QStringLiteral("{12}"));
    // The sale without a channel keeps its line, but with a gross of 0 in spite of its amount of
    // 30.00, and it adds nothing to the tier count. It does not stop the other two from being
    // computed.
    expectRows(s(), QStringLiteral("SELECT id, idcanalvente, taux, brut, brutad, libellecanal, qteeqtoadd, retours FROM tmpven ORDER BY id"), {
        {"11101", "1112", "20", "100.0000", "20.0000", "Canal 1112", "10", "0"},
        {"11102", "1111", "15", "40.0000", "6.0000", "Canal 1111", "4", "0"},
        {"11103", "NULL", "0", "0", "0", "(aucun canal)", "0", "0"}});
    // The report keeps the quantity of 3 and the amount of 30.00 that the zero line no longer
    // shows. The message text is compared in full, so a change of wording breaks this case.
    expectRows(s(), kErrors, {{"11103", "111", "4", "4", "3", "NULL", "111", "3", "30.00", "CAN",
                               "Aucun canal de vente ne correspond (distributeur WorldDigital, type Téléchargement, "
                               "pays États-Unis) : taux 0"}});
    // Only the two matched sales count: 20.00 + 6.00 = 26.00.
    expectRows(s(), QStringLiteral("SELECT idcontrat, brut FROM tmpctr"), {{"111", "26.00"}});
}

// Half a cent at the contract level rounds to the even cent; lines keep 4 decimals.
TEST_F(WorkedCases, F12RoundingAtHalfACent)
{
    runFor(QStringLiteral("{13}"));
    // Two contracts are needed to tell the rule from rounding up: 0.0250 goes down to 0.02 and
    // 0.0350 goes up to 0.04, the even cent in both cases.
    expectRows(s(), QStringLiteral("SELECT id, brutad FROM tmpven ORDER BY id"), {{"12101", "0.0250"}, {"12201", "0.0350"}});
    expectRows(s(), QStringLiteral("SELECT idcontrat, brut FROM tmpctr ORDER BY idcontrat"), {{"121", "0.02"}, {"122", "0.04"}});
    expectRows(s(), kNet, {plainNet("13", "1", "0.06", "50")});
    // The last value shows that rounding passes through 4 decimals: 1.01495 becomes 1.0150, a tie
    // that goes to 1.02, whereas rounding straight to cents would give 1.01. The cast to text
    // keeps trailing zeros, and the ordinality returns the results in input order.
    expectRows(s(), QStringLiteral("SELECT arrondis(x)::text FROM unnest('{0.125,0.135,-0.125,2.345,2.355,0.005,0.015,1.01495}'::numeric[]) "
                                   "WITH ORDINALITY AS u(x, n) ORDER BY n"),
               {{"0.12"}, {"0.14"}, {"-0.12"}, {"2.34"}, {"2.36"}, {"0.00"}, {"0.02"}, {"1.02"}});
    // As a double, 2.675 is stored slightly below its decimal value, so rounding the binary number
    // directly would give 2.67. The expected 2.68 requires it to be treated as the decimal tie it
    // was written as.
    expectRows(s(), QStringLiteral("SELECT arrondis(2.675::float8)"), {{"2.68"}});
}
