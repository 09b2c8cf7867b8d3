// Rules of the sales lines beyond the worked cases: box sets, computed castings, price bases, the
// minimum rate, tiers on amounts and returns after a limit, parents in the group of their root;
// channels restricted by sign, price range or streams; short-release and category discounts, returns
// on short releases, equivalences by release type; a non-resident's social charges; many
// beneficiaries in one run.
#include "tests/statements/engine/EngineSupport.h"

using namespace engine;

using LineRules = FixtureTest;

namespace {

// The lines are read in the order in which they were written, which lets the tests check the order
// of splits as well as their values. Changing the column list means changing each expected row
// that is compared with it.
const QString kLines = QStringLiteral(
    "SELECT id, idcontrat, idsupport, idcoffret, idcanalvente, baseprix, qte, prixu, prix, brut, prorata, taux, brutad, "
    "numpalier, cumulventes, qteeqtoadd, capourventesanterieures, titles FROM tmpven ORDER BY idtmpven");

} // namespace

// A box set without a casting of its own is split into its cast contents by normalised
// coefficients, the rows of the line's dealer type first; a computed casting prints its title count
// and its share when they differ; a compilation lists the contract's titles.
TEST_F(LineRules, BoxSetsAndComputedCastings)
{
    // The box 301 holds releases 302 and 303 with coefficients 2 and 1 in general, and 1 and 1 for
    // dealer type 4. The contract has a casting on 302 but none on 303. The compilation 304 has
    // three titles, of which the second contract owns two, at ratios 100 and 50.
    s().exec(QStringLiteral(
        "SELECT fx_benef(40, 'Box');\n"
        "SELECT fx_contract(301, 'BOX-1', 1, 10); SELECT fx_link(301, 40); SELECT fx_channel(3011, 301, 0);\n"
        "INSERT INTO supports (idsupport, nom, ref, idtypesupport, iscoffret) VALUES (301, 'Coffret', 'BX', 1, true);\n"
        "INSERT INTO supports (idsupport, nom, ref, idtypesupport) VALUES (302, 'Disque 1', 'D1', 1), (303, 'Disque 2', 'D2', 1);\n"
        "INSERT INTO coffrets (idcoffret, idsupport, coeffcoffret) VALUES (301, 302, 2), (301, 303, 1);\n"
        "INSERT INTO coffrets (idcoffret, idsupport, coeffcoffret, idtypedistributeur) VALUES (301, 302, 1, 4), (301, 303, 1, 4);\n"
        "INSERT INTO castings (idcontrat, idsupport, proratan, proratad, nbtitres) VALUES (301, 302, 100, 100, 0);\n"
        "SELECT fx_sale(30101, 'S', 301, 3, 30.00, NULL, 1);\n"
        "SELECT fx_sale(30102, 'S', 301, 2, 30.00, NULL, 4);\n"
        "SELECT fx_contract(302, 'CAST-1', 1, 10); SELECT fx_link(302, 40); SELECT fx_channel(3021, 302, 1);\n"
        "INSERT INTO supports (idsupport, nom, ref, idtypesupport, iscompil) VALUES (304, 'Compil', 'CP', 1, true);\n"
        "INSERT INTO titres (idtitre, nom) VALUES (3041, 'Alpha'), (3042, 'Beta'), (3043, 'Gamma');\n"
        "INSERT INTO titresupport (idtitre, idsupport) VALUES (3042, 304), (3041, 304), (3043, 304);\n"
        "INSERT INTO titrecontrat (idtitre, idcontrat, ratio) VALUES (3041, 302, 100), (3042, 302, 50);\n"
        "INSERT INTO castings (idcontrat, idsupport, proratan, proratad, nbtitres) VALUES (302, 304, 150, 300, 2);\n"
        "SELECT fx_sale(30401, 'S', 304, 10, 10.00, NULL, 1);\n"));
    s().exec(run(QStringLiteral("{40}")));
    // Sale 30101 has no rows of its own dealer type and takes the general ones: 2/3 of 30.00 is
    // 20.00, times 3 units is 60.00, and 2 units are counted for tiers. Sale 30102 takes 1/2,
    // hence 15.00 and 1 unit. The part of 303 gives no line. For the compilation, 2 of 3 titles
    // are owned but the share is 150/300, so 90.00 at 10 % and 50 % gives 4.50. Gamma is not
    // listed because the contract does not have it.
    expectRows(s(), kLines, {
        {"30101", "301", "302", "301", "3011", "0", "3", "20.0000", "20.0000", "60.0000", "100/100", "10", "6.0000", "1", "0", "2", "60.0000", "NULL"},
        {"30102", "301", "302", "301", "3011", "0", "2", "15.0000", "15.0000", "30.0000", "100/100", "10", "3.0000", "1", "0", "1", "30.0000", "NULL"},
        {"30401", "302", "304", "NULL", "3021", "1", "10", "10.0000", "9.0000", "90.0000", "2/3 (50,00 %)", "10", "4.5000", "1", "0", "10", "90.0000", "Beta, Alpha"}});
    // A box without a casting of its own is an ordinary case and must not be reported as an error.
    expectRows(s(), QStringLiteral("SELECT count(*) FROM tmperrors"), {{"0"}});
}

// Tiers on quantities split a line and charge a later return at the rate of the last unit; tiers on
// amounts read the gross; the minimum rate lifts a reduced rate; the denominator divides the rate;
// price bases 3, 4 and 6; a child contract joins its parent's group; the royalty window cuts sales.
TEST_F(LineRules, TiersPriceBasesMinimumRateAndParents)
{
    // Each contract isolates one rule so that its figures can be traced alone. Contracts 311 and
    // 312 have projects with gererpaliers set, which makes their sales accumulate against the
    // limits. The three channels of 314 are told apart by dealer type. Contract 316 is the child
    // of 315, which brings a balance of -40 and has no sales, and its royalties end on 10
    // February, between its two sales.
    s().exec(QStringLiteral(
        "SELECT fx_benef(41, 'Tiers');\n"
        "SELECT fx_contract(311, 'TIER-1', 1, 8); UPDATE paliers SET qtep1 = 10, qpp2 = 12 WHERE idcontrat = 311;\n"
        "SELECT fx_link(311, 41); SELECT fx_channel(3111, 311, 2);\n"
        "INSERT INTO projets (idprojet, nom, gererpaliers) VALUES (311, 'P311', true);\n"
        "SELECT fx_release(311, 311, 311);\n"
        "SELECT fx_sale(31101, 'S', 311, 15, NULL, 150, 4, 1, '2025-02-01');\n"
        "SELECT fx_sale(31102, 'S', 311, -2, NULL, -20, 4, 1, '2025-02-02');\n"
        "SELECT fx_contract(312, 'TIER-2', 1, 10); UPDATE paliers SET assessonamounts = true, amountp1 = 100, qpp2 = 20 WHERE idcontrat = 312;\n"
        "SELECT fx_link(312, 41); SELECT fx_channel(3121, 312, 2);\n"
        "INSERT INTO projets (idprojet, nom, gererpaliers) VALUES (312, 'P312', true);\n"
        "SELECT fx_release(312, 312, 312);\n"
        "SELECT fx_sale(31201, 'S', 312, 15, NULL, 150, 4);\n"
        "SELECT fx_contract(313, 'MINI-1', 1, 10); UPDATE contrats SET tauxmini = 6 WHERE idcontrat = 313;\n"
        "SELECT fx_link(313, 41); SELECT fx_channel(3131, 313, 2, p_coeff => 50); SELECT fx_release(313, 313);\n"
        "SELECT fx_sale(31301, 'S', 313, 1, NULL, 100, 4);\n"
        "SELECT fx_contract(314, 'BASES-1', 1, 10); SELECT fx_link(314, 41);\n"
        "SELECT fx_channel(3141, 314, 3); UPDATE canauxvente SET coeffdenominateur = 120, iddistributeur = 1 WHERE idcanalvente = 3141;\n"
        "SELECT fx_channel(3142, 314, 4, p_coeff => 0.5); UPDATE canauxvente SET iddistributeur = 4 WHERE idcanalvente = 3142;\n"
        "SELECT fx_channel(3143, 314, 6); UPDATE canauxvente SET iddistributeur = 2 WHERE idcanalvente = 3143;\n"
        "INSERT INTO categoriesprix (idcatprix, nom, prix) VALUES (1, 'Full', 12.5);\n"
        "SELECT fx_release(314, 314); UPDATE supports SET idcatprix = 1 WHERE idsupport = 314;\n"
        "SELECT fx_sale(31401, 'S', 314, 10, 10, 70, 1); SELECT fx_sale(31402, 'S', 314, 10, 10, 70, 4); SELECT fx_sale(31403, 'S', 314, 10, NULL, 70, 2);\n"
        "SELECT fx_contract(315, 'PAR-A', 1, 10, 'C'); SELECT fx_contract(316, 'PAR-B', 1, 10);\n"
        "UPDATE contrats SET idcontratparent = 315, datefinreversements = '2025-02-10' WHERE idcontrat = 316;\n"
        "SELECT fx_link(315, 41, 1, 1, -40); SELECT fx_link(316, 41); SELECT fx_channel(3161, 316, 2); SELECT fx_release(316, 316);\n"
        "SELECT fx_sale(31601, 'S', 316, 1, NULL, 100, 4, 1, '2025-02-01'); SELECT fx_sale(31602, 'S', 316, 1, NULL, 100, 4, 1, '2025-02-11');\n"));
    s().exec(run(QStringLiteral("{41}")));
    // On 311, 15 units against a limit of 10 become 10 at 8 % and 5 at 12 %; the return of 2
    // brings the total from 15 to 13, still above the limit, and is charged at 12 %. On 312 the
    // limit is 100 of gross, so cumulventes holds amounts and the 15 units are divided 10 and 5.
    // On 313 a rate of 10 % halved to 5 is lifted to the minimum of 6. On 314 the rate is 10 /
    // 1.20 = 8.3333, and 180.00 at that rate is cut to 14.9999.
    expectRows(s(), kLines, {
        {"31101", "311", "311", "NULL", "3111", "2", "10", "10.0000", "NULL", "100.0000", "100/100", "8", "8.0000", "1", "10", "10", "100.0000", "NULL"},
        {"31101", "311", "311", "NULL", "3111", "2", "5", "10.0000", "NULL", "50.0000", "100/100", "12", "6.0000", "2", "15", "5", "50.0000", "NULL"},
        {"31102", "311", "311", "NULL", "3111", "2", "-2", "10.0000", "NULL", "-20.0000", "100/100", "12", "-2.4000", "2", "13", "-2", "-20.0000", "NULL"},
        {"31201", "312", "312", "NULL", "3121", "2", "10", "10.0000", "NULL", "100.0000", "100/100", "10", "10.0000", "1", "100", "10", "100.0000", "NULL"},
        {"31201", "312", "312", "NULL", "3121", "2", "5", "10.0000", "NULL", "50.0000", "100/100", "20", "10.0000", "2", "150", "5", "50.0000", "NULL"},
        {"31301", "313", "313", "NULL", "3131", "2", "1", "100.0000", "NULL", "100.0000", "100/100", "6", "6.0000", "1", "0", "1", "100.0000", "NULL"},
        {"31401", "314", "314", "NULL", "3141", "3", "10", "10.0000", "18.0000", "180.0000", "100/100", "8.3333", "14.9999", "1", "0", "10", "180.0000", "NULL"},
        {"31402", "314", "314", "NULL", "3142", "4", "10", "0.5000", "0.5000", "5.0000", "100/100", "100", "5.0000", "1", "0", "10", "5.0000", "NULL"},
        {"31403", "314", "314", "NULL", "3143", "6", "10", "12.5000", "12.5000", "125.0000", "100/100", "10", "12.5000", "1", "0", "10", "125.0000", "NULL"},
        {"31601", "316", "316", "NULL", "3161", "2", "1", "100.0000", "NULL", "100.0000", "100/100", "10", "10.0000", "1", "0", "1", "100.0000", "NULL"}});
    // The line amounts keep four decimals and the balance two: contract 314 has 14.9999 + 5 + 12.5
    // = 32.4999, shown as 32.50. In group C the balance of the child moves to the root: -40.00 +
    // 10.00 gives -30.00 on 315 and leaves 0.00 on 316, so the amount is not counted twice.
    expectRows(s(), QStringLiteral("SELECT idcontrat, lettrage, solde, nsolde, idcontratracine FROM tmpbenef ORDER BY idcontrat"), {
        {"311", "NULL", "11.60", "11.60", "311"}, {"312", "NULL", "20.00", "20.00", "312"}, {"313", "NULL", "6.00", "6.00", "313"},
        {"314", "NULL", "32.50", "32.50", "314"}, {"315", "C", "-40.00", "-30.00", "315"}, {"316", "C", "10.00", "0.00", "315"}});
    // The child was created without a group letter and takes C from its parent; both tables have
    // to agree on it.
    expectRows(s(), QStringLiteral("SELECT idcontrat, lettrage FROM tmpctr WHERE idcontrat IN (315, 316) ORDER BY idcontrat"),
               {{"315", "C"}, {"316", "C"}});
    // The project totals are in units even where the tiers read amounts: 15 - 2 = 13 for the first
    // project, and 15 for the second, not 150.
    expectRows(s(), QStringLiteral("SELECT idprojet, totalventes FROM tmpprojets ORDER BY idprojet"), {{"311", "13"}, {"312", "15"}});
    expectRows(s(), QStringLiteral("SELECT count(*) FROM tmperrors"), {{"0"}});
}

// The period: in the mode of any period every contract starts at the chosen date; a period that
// ends before the contract's start leaves its rows, without lines.
TEST_F(LineRules, PeriodModes)
{
    // With the flag set, the chosen start replaces the day after the last closing, while the
    // closing date itself is still reported. The sale 6101 falls just before this start and is
    // left out.
    s().exec(QStringLiteral("SELECT processdecomptesnew('{7}', '{}', true, '2025-02-16', '2025-03-31')"));
    expectRows(s(), QStringLiteral("SELECT datedebutdecompte, datedernierecloture, brut FROM tmpctr"), {{"2025-02-16", "2024-12-31", "0"}});
    expectRows(s(), QStringLiteral("SELECT count(*) FROM tmpven"), {{"0"}});
    // A period of one day that picks up the sale shows that both the first and the last day are
    // included.
    s().exec(QStringLiteral("SELECT processdecomptesnew('{7}', '{}', true, '2025-02-15', '2025-02-15')"));
    expectRows(s(), QStringLiteral("SELECT id FROM tmpven"), {{"6101"}});
    // The end lies before 1 January 2025, the day on which the contract's period starts. The
    // contract and its balance must still be written with zeros, so that it is not missing from
    // the statement.
    s().exec(run(QStringLiteral("{7}"), QStringLiteral("2024-12-15")));
    expectRows(s(), QStringLiteral("SELECT datedebutdecompte, brut FROM tmpctr"), {{"2025-01-01", "0"}});
    expectRows(s(), QStringLiteral("SELECT idcontrat, soldepre, solde FROM tmpbenef"), {{"61", "0", "0"}});
    expectRows(s(), QStringLiteral("SELECT count(*) FROM tmpven"), {{"0"}});
}

// A campaign discount applies to the advertised lines of its dates, at the bracket of the campaign's
// net price, up to the bracket's units (the row that reaches the cap gets its part) or up to its
// share of the net price in discount granted.
TEST_F(LineRules, CampaignDiscountAndItsCaps)
{
    // The campaign has a net price of 1000. Contract 321 gives 50 % in its first bracket, for at
    // most 15 units. Contract 322 has a first bracket from 100 to 400 that does not contain 1000,
    // with a discount of 99 % that would be plain to see if it were chosen by mistake; its second
    // bracket gives 50 %, up to 4 % of the net price. Sale 32203 is deliberately left unmarked as
    // advertised.
    s().exec(QStringLiteral(
        "SELECT fx_benef(42, 'Campagne');\n"
        "SELECT fx_contract(321, 'PUB-1', 1, 10); SELECT fx_link(321, 42); SELECT fx_channel(3211, 321, 2); SELECT fx_release(321, 321);\n"
        "UPDATE contrats SET cp1montantmin = 500, cp1montantmax = 5000, cp1abatpct = 50, cp1maxqte = 15 WHERE idcontrat = 321;\n"
        "SELECT fx_contract(322, 'PUB-2', 1, 10); SELECT fx_link(322, 42); SELECT fx_channel(3221, 322, 2); SELECT fx_release(322, 322);\n"
        "UPDATE contrats SET cp1montantmin = 100, cp1montantmax = 400, cp1abatpct = 99, cp2montantmin = 500, cp2montantmax = 5000,\n"
        "       cp2abatpct = 50, cp2maxabatpct = 4, cp2maxabatpt = false WHERE idcontrat = 322;\n"
        "UPDATE canauxvente SET gerercpubs = true WHERE idcanalvente IN (3211, 3221);\n"
        "INSERT INTO cpubs (idcpub, libelle, prixnet, prixtarif, datedebut, datefin) VALUES (1, 'Télé', 1000, 2000, '2025-01-01', '2025-03-31');\n"
        "INSERT INTO pubssupp (idcpub, idsupport) VALUES (1, 321), (1, 322);\n"
        "SELECT fx_sale(32101, 'S', 321, 10, NULL, 100, 4, 1, '2025-02-01'); SELECT fx_sale(32102, 'S', 321, 10, NULL, 100, 4, 1, '2025-02-02');\n"
        "SELECT fx_sale(32103, 'S', 321, 10, NULL, 100, 4, 1, '2025-02-03'); SELECT fx_sale(32104, 'S', 321, 10, NULL, 100, 4, 1, '2025-04-03');\n"
        "SELECT fx_sale(32201, 'S', 322, 10, NULL, 100, 4, 1, '2025-02-01'); SELECT fx_sale(32202, 'S', 322, 10, NULL, 100, 4, 1, '2025-02-02');\n"
        "SELECT fx_sale(32203, 'S', 322, 10, NULL, 100, 4, 1, '2025-02-03');\n"
        "UPDATE ventes SET ispub = true WHERE idvente BETWEEN 32101 AND 32203 AND idvente <> 32203;\n"));
    // The period runs to the end of April so that sale 32104, dated after the end of the campaign,
    // is still computed.
    s().exec(run(QStringLiteral("{42}"), QStringLiteral("2025-04-30")));
    // For 321, the first 10 units get the full 50 %, the next line has 5 units left out of 10 and
    // gets 25 %, and the third gets nothing. Sale 32104 is marked but falls after the campaign.
    // For 322 the cap is 4 % of 1000, or 40: half of 100.00 would be 50, so the first line gets 40
    // and the second finds the cap used up. Sale 32203 would get nothing in any case, but its
    // indicator must be false.
    expectRows(s(), QStringLiteral("SELECT id, pubindicator, ajustsup, brut, brutad FROM tmpven ORDER BY idtmpven"), {
        {"32101", "t", "50", "100.0000", "5.0000"}, {"32102", "t", "25", "100.0000", "7.5000"},
        {"32103", "t", "0", "100.0000", "10.0000"}, {"32104", "t", "0", "100.0000", "10.0000"},
        {"32201", "t", "40", "100.0000", "6.0000"}, {"32202", "t", "0", "100.0000", "10.0000"},
        {"32203", "f", "0", "100.0000", "10.0000"}});
}

// A channel restricted by sign takes only sales or only returns (a zero quantity goes by the amount's
// sign); a price range is half-open and compared with the unit price in euros, the amount per unit
// standing in for a missing or zero price; a channel without streams leaves streams to another, or
// to none. A restricted channel beats the wildcard.
TEST_F(LineRules, ChannelRestrictionsBySignPriceRangeAndStreams)
{
    // The channels of a contract have different coefficients, so the rate on the line shows which
    // one was used. Channel 3313 has no sign restriction and would fit each sale of its contract,
    // but the restricted ones must win. The price ranges of 332 meet at 5 and 10 without a gap.
    // Contract 341 has a second channel to receive its streams; contract 342 has none.
    s().exec(QStringLiteral(
        "SELECT fx_benef(43, 'Canaux');\n"
        "SELECT fx_contract(331, 'SIGN-1', 1, 10); SELECT fx_link(331, 43); SELECT fx_release(331, 331);\n"
        "SELECT fx_channel(3311, 331, 2); SELECT fx_channel(3312, 331, 2, p_coeff => 50); SELECT fx_channel(3313, 331, 2, p_coeff => 30);\n"
        "UPDATE canauxvente SET signedesquantites = 1 WHERE idcanalvente = 3311;\n"
        "UPDATE canauxvente SET signedesquantites = -1 WHERE idcanalvente = 3312;\n"
        "SELECT fx_sale(33101, 'S', 331, 5, NULL, 50, 4); SELECT fx_sale(33102, 'S', 331, -2, NULL, -20, 4);\n"
        "SELECT fx_sale(33103, 'S', 331, 0, NULL, 10, 4); SELECT fx_sale(33104, 'S', 331, 0, NULL, -4, 4);\n"
        "SELECT fx_contract(332, 'PRIX-1', 1, 10); SELECT fx_link(332, 43); SELECT fx_release(332, 332);\n"
        "SELECT fx_channel(3321, 332, 2, p_coeff => 50); SELECT fx_channel(3322, 332, 2, p_coeff => 80); SELECT fx_channel(3323, 332, 2);\n"
        "UPDATE canauxvente SET tauxppdmaxi = 5 WHERE idcanalvente = 3321;\n"
        "UPDATE canauxvente SET tauxppdmini = 5, tauxppdmaxi = 10 WHERE idcanalvente = 3322;\n"
        "UPDATE canauxvente SET tauxppdmini = 10 WHERE idcanalvente = 3323;\n"
        "SELECT fx_sale(33201, 'S', 332, 10, 4.99, 100, 4); SELECT fx_sale(33202, 'S', 332, 10, 5.00, 100, 4);\n"
        "SELECT fx_sale(33203, 'S', 332, 10, 10.00, 100, 4); SELECT fx_sale(33204, 'S', 332, 10, NULL, 60, 4);\n"
        "SELECT fx_sale(33205, 'S', 332, 10, 6.00, 100, 4); UPDATE ventes SET currency = 'USD' WHERE idvente = 33205;\n"
        "SELECT fx_sale(33206, 'S', 332, 10, 0, 100, 4); SELECT fx_sale(33207, 'S', 332, 0, NULL, 10, 4);\n"
        "SELECT fx_contract(341, 'STREAM-1', 1, 10); SELECT fx_link(341, 43); SELECT fx_release(341, 341); SELECT fx_title(341, 341, 100);\n"
        "SELECT fx_channel(3411, 341, 2); UPDATE canauxvente SET iddistributeur = 2, gererstream = false WHERE idcanalvente = 3411;\n"
        "SELECT fx_channel(3412, 341, 2, p_coeff => 50);\n"
        "SELECT fx_sale(34101, 'S', 341, 1000, NULL, 10, 2); SELECT fx_sale(34102, 'S', 341, 10, NULL, 10, 2);\n"
        "SELECT fx_sale(34103, 'T', 341, 1000, NULL, 10, 2);\n"
        "SELECT fx_contract(342, 'STREAM-2', 1, 10); SELECT fx_link(342, 43); SELECT fx_release(342, 342);\n"
        "SELECT fx_channel(3421, 342, 2); UPDATE canauxvente SET gererstream = false WHERE idcanalvente = 3421;\n"
        "SELECT fx_sale(34201, 'S', 342, 1000, NULL, 10, 2);\n"
        "UPDATE ventes SET isstream = true WHERE idvente IN (34101, 34103, 34201);\n"));
    s().exec(run(QStringLiteral("{43}")));
    // With a lower bound that is included and an upper one that is not, 4.99 goes to 3321, 5.00 to
    // 3322 and 10.00 to 3323. A missing price becomes 60 / 10 = 6, a zero price 100 / 10 = 10, and
    // 6.00 USD at 0.9 is 5.40. Sale 33207 has neither a price nor units to divide by, so no range
    // can take it. Lines without a channel are still written, with zero amounts. Streams have an
    // equivalence of 0 and add nothing to the tier count.
    expectRows(s(), QStringLiteral("SELECT id, idcanalvente, taux, brut, brutad, equivalence, qteeqtoadd, libellecanal "
                                   "FROM tmpven ORDER BY id, idtmpven"), {
        {"33101", "3311", "10", "50.0000", "5.0000", "1", "5", "Canal 3311"},
        {"33102", "3312", "5", "-20.0000", "-1.0000", "1", "-2", "Canal 3312"},
        {"33103", "3311", "10", "10.0000", "1.0000", "1", "0", "Canal 3311"},
        {"33104", "3312", "5", "-4.0000", "-0.2000", "1", "0", "Canal 3312"},
        {"33201", "3321", "5", "100.0000", "5.0000", "1", "10", "Canal 3321"},
        {"33202", "3322", "8", "100.0000", "8.0000", "1", "10", "Canal 3322"},
        {"33203", "3323", "10", "100.0000", "10.0000", "1", "10", "Canal 3323"},
        {"33204", "3322", "8", "60.0000", "4.8000", "1", "10", "Canal 3322"},
        {"33205", "3322", "8", "100.0000", "8.0000", "1", "10", "Canal 3322"},
        {"33206", "3323", "10", "100.0000", "10.0000", "1", "10", "Canal 3323"},
        {"33207", "NULL", "0", "0", "0", "1", "0", "(aucun canal)"},
        {"34101", "3412", "5", "10.0000", "0.5000", "0", "0", "Canal 3412"},
        {"34102", "3411", "10", "10.0000", "1.0000", "1", "10", "Canal 3411"},
        {"34103", "3412", "5", "10.0000", "0.5000", "0", "0", "Canal 3412"},
        {"34201", "NULL", "0", "0", "0", "0", "0", "(aucun canal)"}});
    // The two sales without a channel are each reported once with their sale id; the sales that
    // fell back on another channel are not errors.
    expectRows(s(), QStringLiteral("SELECT idvente, idcontrat, typ FROM tmperrors ORDER BY idvente"),
               {{"33207", "332", "CAN"}, {"34201", "342", "CAN"}});
}

// Short-release, category and compounded discounts on release lines (the largest category discount
// of the line's dealer type); returns booked at the short-release rate for short releases, and only
// on physical sales of units; equivalences by release type divide the tier count, per contract.
TEST_F(LineRules, DiscountsReturnsAndEquivalences)
{
    // Release type 2 is short, type 3 is not. Category 3 carries the largest discount, 40 %, but
    // no release belongs to it, so that figure must not appear. Category 2 applies to dealer type
    // 4 alone. The equivalence of 10 for type 1 belongs to contract 361, while contract 371 also
    // sells a release of type 1 and has no such row, which would reveal a lookup that ignores the
    // contract.
    s().exec(QStringLiteral(
        "INSERT INTO typessupports (idtypesupport, nom, supportcourt) VALUES (2, 'Single', true), (3, 'Vinyle', false);\n"
        "SELECT fx_benef(44, 'Remises');\n"
        "SELECT fx_contract(351, 'ABAT-1', 1, 10); UPDATE contrats SET abatsupcourts = 20 WHERE idcontrat = 351;\n"
        "SELECT fx_link(351, 44); SELECT fx_channel(3511, 351, 2);\n"
        "INSERT INTO lienscontratscategories (idcontrat, idcategoriesupport, idtypedistributeur, abattement) VALUES\n"
        "    (351, 1, NULL, 10), (351, 2, 4, 25), (351, 3, NULL, 40);\n"
        "SELECT fx_release(351, 351); SELECT fx_release(352, 351); SELECT fx_release(353, 351);\n"
        "UPDATE supports SET idtypesupport = 2 WHERE idsupport IN (351, 353);\n"
        "INSERT INTO lienssupportscategories (idsupport, idcategoriesupport) VALUES (352, 1), (352, 2), (353, 1);\n"
        "SELECT fx_sale(35101, 'S', 351, 10, NULL, 100, 4); SELECT fx_sale(35201, 'S', 352, 10, NULL, 100, 1);\n"
        "SELECT fx_sale(35202, 'S', 352, 10, NULL, 100, 4); SELECT fx_sale(35301, 'S', 353, 10, NULL, 100, 4);\n"
        "SELECT fx_contract(361, 'RET-1', 1, 10); UPDATE contrats SET pctretours = 20, pctretourssupcourts = 30 WHERE idcontrat = 361;\n"
        "SELECT fx_link(361, 44); SELECT fx_channel(3611, 361, 2, p_reserves => true);\n"
        "SELECT fx_release(361, 361); SELECT fx_release(362, 361); UPDATE supports SET idtypesupport = 2 WHERE idsupport = 361;\n"
        "INSERT INTO equivalences (idcontrat, idtypesupport, coeff) VALUES (361, 1, 10);\n"
        "SELECT fx_sale(36101, 'S', 361, 10, NULL, 100, 1); SELECT fx_sale(36102, 'S', 362, 10, NULL, 100, 1);\n"
        "SELECT fx_sale(36103, 'S', 361, -2, NULL, -20, 1); SELECT fx_sale(36104, 'S', 361, 10, NULL, 100, 4);\n"
        "SELECT fx_contract(371, 'EQ-1', 1, 10); SELECT fx_link(371, 44); SELECT fx_channel(3711, 371, 2);\n"
        "INSERT INTO projets (idprojet, nom, gererpaliers) VALUES (371, 'P371', false);\n"
        "SELECT fx_release(371, 371, 371); SELECT fx_release(372, 371, 371); SELECT fx_release(373, 371, 371);\n"
        "UPDATE supports SET idtypesupport = 2 WHERE idsupport = 372; UPDATE supports SET idtypesupport = 3 WHERE idsupport = 373;\n"
        "INSERT INTO equivalences (idcontrat, idtypesupport, coeff) VALUES (371, 2, 4), (371, 3, 0);\n"
        "SELECT fx_sale(37101, 'S', 371, 3, NULL, 30, 4); SELECT fx_sale(37201, 'S', 372, 10, NULL, 100, 4);\n"
        "SELECT fx_sale(37301, 'S', 373, 5, NULL, 50, 4);\n"));
    s().exec(run(QStringLiteral("{44}")));
    // Release 352 gets 10 % at dealer type 1 and the larger of 10 and 25 at type 4. The short
    // release 353 combines 20 and 10 as 1 - 0.8 x 0.9 = 28 %, not 30. Returns are 30 % of 10.00 on
    // the short release and 20 % on the other; the negative sale 36103 and sale 36104 at dealer
    // type 4 book none. Ten units divided by 4 are 2.5 for the tiers and 3 once rounded in qteaj.
    // A coefficient of 0 counts as 1 and does not divide by zero.
    expectRows(s(), QStringLiteral("SELECT id, supportcourt, ajustsup, brutad, retours, equivalence, qteeqtoadd, qteaj, cumulventes "
                                   "FROM tmpven ORDER BY id, idtmpven"), {
        {"35101", "t", "20", "8.0000", "0", "1", "10", "10", "0"},
        {"35201", "f", "10", "9.0000", "0", "1", "10", "10", "0"},
        {"35202", "f", "25", "7.5000", "0", "1", "10", "10", "0"},
        {"35301", "t", "28", "7.2000", "0", "1", "10", "10", "0"},
        {"36101", "t", "0", "10.0000", "3.0000", "1", "10", "10", "0"},
        {"36102", "f", "0", "10.0000", "2.0000", "10", "1", "1", "0"},
        {"36103", "t", "0", "-2.0000", "0", "1", "-2", "-2", "0"},
        {"36104", "t", "0", "10.0000", "0", "1", "10", "10", "0"},
        {"37101", "f", "0", "3.0000", "0", "1", "3", "3", "0"},
        {"37201", "t", "0", "10.0000", "0", "4", "2.5", "3", "0"},
        {"37301", "f", "0", "5.0000", "0", "1", "5", "5", "0"}});
    // Here brut is the sum of the line royalties after discounts: 8 + 9 + 7.50 + 7.20 = 31.70. For
    // 361 it is 10 + 10 - 2 + 10 = 28, with the 3 + 2 of returns held in their own column.
    expectRows(s(), QStringLiteral("SELECT idcontrat, brut, retours, pctretours, pctretourssupcourts FROM tmpctr ORDER BY idcontrat"), {
        {"351", "31.70", "0", "0", "0"}, {"361", "28.00", "5.00", "20", "30"}, {"371", "18.00", "0", "0", "0"}});
    // The returns are taken off at this stage: 28.00 - 5.00 = 23.00.
    expectRows(s(), QStringLiteral("SELECT idcontrat, droits FROM tmpbenef WHERE idcontrat = 361"), {{"361", "23.00"}});
    // Contracts without a project have no row. The total of 11 agrees with the rounded unit counts
    // 3 + 3 + 5 of the three releases.
    expectRows(s(), QStringLiteral("SELECT idprojet, idcontrat, totalventes FROM tmpprojets"), {{"371", "371", "11"}});
    expectRows(s(), QStringLiteral("SELECT count(*) FROM tmperrors"), {{"0"}});
}

// Social charges of a non-resident: the foreign contributions and withholding instead of the resident
// ones (no single solidarity levy), VAT added back, the foreign threshold; a resident with the same
// amount beside it. Half-cent products round to even.
TEST_F(LineRules, ForeignBeneficiaryWithSocialCharges)
{
    // Both beneficiaries sell the same amount at the same rate, 1234.50 at 10 % or 123.45 each, so
    // the differences below come from their status alone. The rate of 7.5 for the single
    // solidarity levy is set for everyone and must leave the non-resident untouched.
    s().exec(QStringLiteral(
        "UPDATE config SET cotissalarialefretranger = 8.5, cotispatronalefretranger = 4.25, decpreluniquesolidarite = 7.5;\n"
        "SELECT fx_benef(45, 'Lena', p_foreign => true, p_wht => 10, p_charges => true, p_tva => true);\n"
        "SELECT fx_contract(381, 'LENA-1', 1, 10); SELECT fx_link(381, 45); SELECT fx_channel(3811, 381, 2); SELECT fx_release(381, 381);\n"
        "SELECT fx_sale(38101, 'S', 381, 10, NULL, 1234.50, 4);\n"
        "SELECT fx_benef(46, 'Marc', p_charges => true);\n"
        "SELECT fx_contract(382, 'MARC-1', 1, 10); SELECT fx_link(382, 46); SELECT fx_channel(3821, 382, 2); SELECT fx_release(382, 382);\n"
        "SELECT fx_sale(38201, 'S', 382, 10, NULL, 1234.50, 4);\n"));
    // The charges are calculated from the results of the last run, so both beneficiaries have to
    // be in the same one.
    s().exec(run(QStringLiteral("{45,46}")));
    // Ten per cent of 123.45 is 12.345, which rounds to the even 12.34 for both the withholding
    // and the VAT; rounding half up would give 12.35. Lena ends with 123.45 - 12.34 + 12.34 -
    // 10.49 - 5.25 = 107.71, and Marc with 123.45 - 8.25 - 2.91 - 0.61 - 9.26 = 102.42. The
    // thresholds of 100 and 50 differ by residence.
    expectRows(s(), QStringLiteral("SELECT idbeneficiaire, calculercotisations, csgi, csgni, rds, prelsoc, capssolidarite, capsrsa, "
                                   "preluniquesolidarite, withholdingtax, tva, cssalfretranger, cspatfretranger, totdu, totalapres, "
                                   "totalpourseuil, seuil FROM calculate_net_tarsel() ORDER BY idbeneficiaire"), {
        {"45", "t", "0", "0", "0", "0", "0", "0", "0", "12.34", "12.34", "10.49", "5.25", "123.45", "107.71", "107.71", "100"},
        {"46", "t", "8.25", "2.91", "0.61", "0", "0", "0", "9.26", "0", "0", "0", "0", "123.45", "102.42", "102.42", "50"}});
    // This column keeps the withholding rate in per cent, not the 12.34 that was withheld.
    expectRows(s(), QStringLiteral("SELECT idbeneficiaire, retenuesource FROM tmpbenef ORDER BY idbeneficiaire"), {{"45", "10"}, {"46", "0"}});
}

// Lines are computed for several beneficiaries at once: a contract shared with a beneficiary far
// down the list is still computed once, at its first beneficiary, its progress notices sent there,
// and the lines come in the order of the contracts' first beneficiaries whatever the argument order.
TEST_F(LineRules, ManyBeneficiariesGiveTheResultsOfOneAtATime)
{
    // Sixty beneficiaries, 500 to 559, each get a contract of the same number and one sale worth
    // 10.00 x 10 % = 1.00. Contract 500 is then also given to 559, at the far end of the list, and
    // the update turns its first share into a half as well so that the two halves make a whole.
    s().exec(QStringLiteral(
        "SELECT fx_benef(500 + i, 'Lot ' || i), fx_contract(500 + i, 'LOT-' || lpad(i::text, 2, '0'), 1, 10),\n"
        "       fx_link(500 + i, 500 + i), fx_channel(5000 + i, 500 + i, 2), fx_release(500 + i, 500 + i),\n"
        "       fx_sale(50000 + i, 'S', 500 + i, 1, NULL, 10, 4) FROM generate_series(0, 59) i;\n"
        "SELECT fx_link(500, 559, 1, 2); UPDATE liencontratbenef SET proratad = 2 WHERE idcontrat = 500;\n"));
    QStringList ids;
    for (int i = 0; i < 60; ++i)
        ids << QString::number(500 + i);
    // The same checks run for both argument orders; what depends on the order is passed in as the
    // first lines or chosen from the first id.
    const auto check = [&](const QStringList &order, const Rows &firstLines) {
        s().notices.clear();
        s().exec(run(QStringLiteral("{%1}").arg(order.join(QLatin1Char(',')))));
        // Computing the shared contract once per beneficiary would give 61 lines and a sum of 61.
        expectRows(s(), QStringLiteral("SELECT count(*), count(DISTINCT idcontrat), sum(brutad) FROM tmpven"), {{"60", "60", "60"}});
        // Three lines are enough to tell whether the shared contract comes first and which
        // beneficiary follows.
        expectRows(s(), QStringLiteral("SELECT idcontrat FROM tmpven ORDER BY idtmpven LIMIT 3"), firstLines);
        // The rows are read in the order written. Beneficiary 559 has contract 500 before its own
        // 559 in both directions; what changes is whether the row of beneficiary 500 comes before
        // or after them.
        expectRows(s(), QStringLiteral("SELECT idbeneficiaire, idcontrat, share FROM tmpbenef WHERE idcontrat = 500 "
                                       "OR idbeneficiaire = 559 ORDER BY idtmpbenef"),
                   order.first() == u"500" ? Rows{{"500", "500", "0.50"}, {"559", "500", "0.50"}, {"559", "559", "1.00"}}
                                           : Rows{{"559", "500", "0.50"}, {"559", "559", "1.00"}, {"500", "500", "0.50"}});
        // A contract has a single sale here, so its progress notice has the same text for each of
        // the 60; computing the shared one again would make it 61.
        EXPECT_EQ(s().notices.count(QStringLiteral("maxventes: 1")), 60) << "each contract's progress once";
        // The contract notice, unlike the progress, belongs to the beneficiary being handled and
        // so is sent twice for LOT-00.
        EXPECT_EQ(s().notices.count(QStringLiteral("ctr: LOT-00")), 2) << "the shared contract under both beneficiaries";
    };
    // In ascending order contract 500 is met at beneficiary 500 and the contracts follow the ids.
    check(ids, {{"500"}, {"501"}, {"502"}});
    // The reverse iterators build a copy, so the ascending list stays as it was.
    QStringList reversed(ids.crbegin(), ids.crend());
    // Now 559 is handled first, so contract 500 is computed there and leads again, although
    // beneficiary 500 is last in the list. Then come the own contract of 559 and that of 558.
    check(reversed, {{"500"}, {"559"}, {"558"}});
}
