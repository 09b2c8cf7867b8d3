// The computation's error rows (each kind raised by a minimal case), its refusals, the lock, the
// contract restriction and the notice settings, on the worked-case fixture.
#include "tests/statements/engine/EngineSupport.h"

using namespace engine;

using Engine = FixtureTest;

// Each kind of problem is a row of tmperrors with its text and keys, never an exception.
TEST_F(Engine, EachErrorKindIsReportedByItsCase)
{
    // Each row gives the error type, the SQL that provokes it, the beneficiaries to run, and the
    // expected contract key, support key and message joined by bars. The rows share one database
    // and their data piles up, so their order matters: the NMT and TOR rows reuse beneficiary 28
    // created by the NMS row, and the second PAL row hangs contract 217 on beneficiary 33 from the
    // row before. A new row needs ids not used above it.
    const struct { const char *typ; const char *setup; const char *benefs; const char *keysAndMsg; } cases[] = {
        {"BEN", "", "{999}", "NULL|NULL|Bénéficiaire 999 introuvable"},
        {"DIR", "SELECT fx_benef(20, 'Sans Fiche'); DELETE FROM public.liensbenefsannuaire WHERE idbeneficiaire = 20",
         "{20}", "NULL|NULL|Bénéficiaire Sans Fiche (20) sans fiche annuaire principale : nom repris de la fiche bénéficiaire"},
        {"LNK", "SELECT fx_benef(21, 'Double'); SELECT fx_contract(201, 'DBL-1', 1, 10); SELECT fx_link(201, 21);"
                "INSERT INTO liencontratbenef (idcontrat, idbeneficiaire, proratan, proratad) VALUES (201, 21, 1, 1)",
         "{21}", "201|NULL|Lien contrat/bénéficiaire en double pour Double : seul le premier est utilisé"},
        {"SOC", "SELECT fx_benef(22, 'Sans Soc'); SELECT fx_contract(202, 'NOSOC-1', NULL, 10); SELECT fx_link(202, 22)",
         "{22}", "202|NULL|Contrat NOSOC-1 sans société : non décompté"},
        {"PRO", "SELECT fx_benef(23, 'Part Zero'); SELECT fx_contract(203, 'PRO-1', 1, 10); SELECT fx_link(203, 23, 1, 0)",
         "{23}", "203|NULL|Part non renseignée ou dénominateur nul (bénéficiaire Part Zero) : part prise à 0"},
        {"PRO", "SELECT fx_benef(24, 'Cast'); SELECT fx_contract(204, 'PRO-2', 1, 10); SELECT fx_link(204, 24);"
                "INSERT INTO supports (idsupport, nom, idtypesupport) VALUES (204, 'Album 204', 1);"
                "INSERT INTO castings (idcontrat, idsupport, proratan, proratad, nbtitres) VALUES (204, 204, NULL, NULL, 0)",
         "{24}", "204|204|Part non renseignée ou dénominateur nul (support Album 204) : part prise à 0"},
        {"PAR", "SELECT fx_benef(25, 'Boucle'); SELECT fx_contract(205, 'PAR-1', 1, 10); SELECT fx_contract(206, 'PAR-2', 1, 10);"
                "UPDATE contrats SET idcontratparent = 206 WHERE idcontrat = 205; UPDATE contrats SET idcontratparent = 205 WHERE idcontrat = 206;"
                "SELECT fx_link(205, 25); SELECT fx_link(206, 25)",
         "{25}", "205|NULL|Contrat parent en boucle pour PAR-1 : contrat compensé seul"},
        {"CLO", "SELECT fx_benef(26, 'Yves'); SELECT fx_benef(27, 'Zoé'); SELECT fx_contract(207, 'CLO-1', 1, 10);"
                "SELECT fx_link(207, 26); SELECT fx_link(207, 27); DELETE FROM benefcontrats WHERE idbeneficiaire = 27",
         "{26}", "207|NULL|Contrat partagé CLO-1 clôturé au 31/12/2024 sans le bénéficiaire Zoé"},
        {"NMS", "SELECT fx_benef(28, 'Ventes'); SELECT fx_contract(208, 'V-1', 1, 10); SELECT fx_link(208, 28);"
                "SELECT fx_sale(2801, 'S', NULL, 5, NULL, 50, 1)",
         "{28}", "NULL|NULL|Vente sans support identifié : non décomptée"},
        {"NMT", "SELECT fx_sale(2802, 'T', NULL, 5, NULL, 50, 1)", "{28}", "NULL|NULL|Vente sans titre identifié : non décomptée"},
        {"TOR", "SELECT fx_sale(2803, 'X', NULL, 5, NULL, 50, 1)", "{28}", "NULL|NULL|Vente de type inconnu (tors=X) : non décomptée"},
        {"PAY", "SELECT fx_benef(29, 'Sans Pays'); SELECT fx_contract(209, 'PAY-1', 1, 10); SELECT fx_link(209, 29);"
                "SELECT fx_channel(2091, 209, 2); SELECT fx_release(209, 209); SELECT fx_sale(2901, 'S', 209, 5, NULL, 50, 4, NULL)",
         "{29}", "209|209|Vente sans pays : seuls les canaux sans pays s'appliquent"},
        {"AMB", "SELECT fx_benef(30, 'Ambigu'); SELECT fx_contract(210, 'AMB-1', 1, 10); SELECT fx_link(210, 30);"
                "SELECT fx_channel(2101, 210, 2); SELECT fx_channel(2102, 210, 2); SELECT fx_release(210, 210);"
                "SELECT fx_sale(3011, 'S', 210, 5, NULL, 50, 4)",
         "{30}", "210|NULL|Canaux 2101 et 2102 également précis : le canal 2101 est utilisé"},
        {"PBX", "SELECT fx_benef(31, 'Base'); SELECT fx_contract(211, 'PBX-1', 1, 10); SELECT fx_link(211, 31);"
                "SELECT fx_channel(2111, 211, 7); SELECT fx_release(211, 211); SELECT fx_sale(3111, 'S', 211, 5, 1, 50, 4)",
         "{31}", "211|NULL|Canal 2111 : base de prix 7 inconnue : taux 0"},
        {"PPD", "SELECT fx_benef(32, 'Prix'); SELECT fx_contract(212, 'PPD-1', 1, 10); SELECT fx_link(212, 32);"
                "SELECT fx_channel(2121, 212, 0); SELECT fx_release(212, 212); SELECT fx_sale(3211, 'S', 212, 5, NULL, 50, 4)",
         "{32}", "212|212|Pas de prix (PPD ni catégorie de prix) pour la base de prix 0 : montant 0"},
        {"PAL", "SELECT fx_benef(33, 'Paliers'); SELECT fx_contract(213, 'PAL-1', 1, 10); SELECT fx_link(213, 33);"
                "UPDATE paliers SET qtep1 = 100 WHERE idcontrat = 213",
         "{33}", "213|NULL|Palier Default mal défini : taux 2 vide"},
        {"PAL", "SELECT fx_contract(217, 'PAL-2', 1, 10); SELECT fx_link(217, 33);"
                "UPDATE paliers SET qtep1 = 100, qpp2 = 5, qtep2 = 50 WHERE idcontrat = 217",
         "{33}", "217|NULL|Palier Default mal défini : limite 2 non croissante"},
        {"SYN", "SELECT fx_benef(34, 'Synchro'); SELECT fx_contract(214, 'SYN-1', 1, 10); SELECT fx_link(214, 34);"
                "SELECT fx_title(214, 214, 100); SELECT fx_sale(3411, 'T', 214, 1, NULL, 500, 3);"
                "UPDATE ventes SET issynchro = true WHERE idvente = 3411",
         "{34}", "214|NULL|Synchro sans quote-part synchro sur le contrat : taux 0"},
        {"SDR", "SELECT fx_benef(35, 'Sdrm'); SELECT fx_contract(215, 'SDR-1', 1, 10); SELECT fx_link(215, 35);"
                "SELECT fx_release(215, 215, NULL, true); SELECT fx_channel(2151, 215, 0); SELECT fx_channel(2152, 215, 0);"
                "UPDATE canauxvente SET iddistributeur = 1, sdrmrate_forced_fr = 3 WHERE idcanalvente = 2151;"
                "UPDATE canauxvente SET iddistributeur = 4, sdrmrate_forced_fr = 5 WHERE idcanalvente = 2152;"
                "SELECT fx_sale(3511, 'S', 215, 5, 10, 50, 1); SELECT fx_sale(3512, 'S', 215, 5, 10, 50, 4)",
         "{35}", "215|NULL|Taux SDRM forcé du canal 2152 différent de 3 : taux 3 retenu"},
        {"DEV", "SELECT fx_benef(36, 'Devise'); SELECT fx_contract(216, 'DEV-1', 1, 10); SELECT fx_link(216, 36);"
                "SELECT fx_channel(2161, 216, 0); SELECT fx_release(216, 216); SELECT fx_sale(3611, 'S', 216, 5, 10, 50, 4);"
                "UPDATE ventes SET currency = ' GBP ' WHERE idvente = 3611",
         "{36}", "NULL|NULL|Devise GBP sans taux : taux 1 utilisé pour le PPD"},
        {"MVT", "SELECT fx_benef(37, 'Mouvement'); SELECT fx_contract(218, 'MVT-1', 1, 10); SELECT fx_link(218, 37);"
                "INSERT INTO mvtsfin (idmvtfin, idbeneficiaire, idcontrat, dateope, dateetat, montant) "
                "VALUES (3701, 37, NULL, '2025-02-01', '2025-02-01', 10)",
         "{37}", "NULL|NULL|Mouvement financier 3701 sans date d'état ou sans contrat : absent du décompte"},
    };
    // Nothing is reset between rows. By the time TOR runs, beneficiary 28's run still meets the
    // sales 2801 and 2802 added for NMS and NMT, so a run may report more than the error its row
    // is about.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.keysAndMsg);
        // The BEN row needs no data: 999 is simply an id that no setup creates.
        if (*c.setup)
            s().exec(QString::fromUtf8(c.setup));
        // The run itself has to succeed here, since a problem in the data must end up as a row to
        // read and not as a failed statement.
        s().exec(run(QString::fromLatin1(c.benefs)));
        // Null keys are spelled out as text because in SQL joining a null to a string gives null,
        // which would lose the message along with the missing key. The typ filter keeps apart the
        // other kinds of errors that accumulated data may raise in the same run.
        const Rows got = s().rows(QStringLiteral("SELECT COALESCE(idcontrat::text, 'NULL') || '|' || COALESCE(idsupport::text, 'NULL') "
                                                 "|| '|' || msg FROM tmperrors WHERE typ = '%1'").arg(QLatin1String(c.typ)));
        QStringList texts;
        for (const Row &r : got)
            texts << r[0];
        // The expected text has to be among the rows, not the sole one: the second PAL case finds
        // both the empty rate of contract 213 and the non-increasing limit of contract 217. On
        // failure the texts actually found are printed, separated by slashes.
        EXPECT_TRUE(texts.contains(QString::fromUtf8(c.keysAndMsg))) << c.typ << ": " << texts.join(QStringLiteral(" / ")).toStdString();
    }
}

// An unknown beneficiary keeps its list row (not done) and nothing else; a contract without a
// company is left out; a share with a zero denominator is written 0/1, never 0 as a divisor.
TEST_F(Engine, ErrorCasesWriteTheirSafeRows)
{
    // Both contracts belong to beneficiary 22, so one run shows a contract being dropped and a
    // contract being kept with a share of zero.
    s().exec(QStringLiteral("SELECT fx_benef(22, 'Sans Soc'); SELECT fx_contract(202, 'NOSOC-1', NULL, 10); SELECT fx_link(202, 22);"
                            "SELECT fx_contract(203, 'PRO-1', 1, 10); SELECT fx_link(203, 22, 1, 0)"));
    // The unknown id comes first, which also shows that it does not stop the beneficiary after it
    // from being computed.
    s().exec(run(QStringLiteral("{999,22}")));
    // The isdone flag tells the two apart: 22 is done although one of its contracts was left out,
    // while 999 stays false.
    expectRows(s(), QStringLiteral("SELECT idbeneficiaire, isdone FROM tmplistebenefs ORDER BY idbeneficiaire"),
               {{"22", "t"}, {"999", "f"}});
    // Contract 202 has no row here because it has no company. The share of 203 was entered as 1/0
    // and is stored as 0/1, so that code dividing by partd gets zero instead of a division error.
    expectRows(s(), QStringLiteral("SELECT idbeneficiaire, idcontrat, partn, partd FROM tmpbenef"), {{"22", "203", "0", "1"}});
    expectRows(s(), QStringLiteral("SELECT idcontrat FROM tmpctr"), {{"203"}});
}

// Refused runs raise with their text and leave the previous run's results as they were.
TEST_F(Engine, RefusalsRaiseAndKeepThePreviousResults)
{
    // This successful run is the state that the refusals below are compared with; its runid
    // changes as soon as another run replaces it.
    s().exec(run(QStringLiteral("{1}")));
    const QString runid = s().value(QStringLiteral("SELECT runid FROM tmprun"));
    // The arguments go as parameters so that a real null can be sent for a date. The casts tell
    // the server how to read each text, which is why no parameter types are given in the call
    // below.
    const QString call = QStringLiteral("SELECT processdecomptesnew($1::int[], $2::int[], $3::boolean, $4::date, $5::date)");
    // The arguments are beneficiaries, contracts, the forced-start flag, start and end. An array
    // holding just a null is refused like an empty one. A missing start is printed as a question
    // mark, and a start one day after the end is refused, while PeriodModes in the line rules
    // shows that a start equal to the end is accepted.
    const struct { QStringList args; const char *message; } cases[] = {
        {{"{}", "{}", "false", "1900-01-01", "2025-03-31"}, "Aucun bénéficiaire à calculer"},
        {{"{NULL}", "{}", "false", "1900-01-01", "2025-03-31"}, "Aucun bénéficiaire à calculer"},
        {{"{1}", "{}", "false", "1900-01-01", ""}, "Date de fin de période manquante"},
        {{"{1}", "{}", "true", "", "2025-03-31"}, "Période invalide : ? au 31/03/2025"},
        {{"{1}", "{}", "true", "2025-04-01", "2025-03-31"}, "Période invalide : 01/04/2025 au 31/03/2025"},
    };
    for (const auto &c : cases) {
        QStringList args = c.args;
        // an empty text stands for Null here
        QList<QByteArray> bytes;
        // This vector holds bare pointers into the buffers of bytes, so bytes must stay alive and
        // unchanged until PQexecParams has returned.
        std::vector<const char *> values;
        for (const QString &a : args)
            bytes << a.toUtf8();
        // In libpq a null pointer is an SQL null, whereas an empty string would reach the server
        // as a malformed date and fail with a different message.
        for (int i = 0; i < bytes.size(); ++i)
            values.push_back(args[i].isEmpty() ? nullptr : bytes[i].constData());
        // Null lengths and formats mean that the parameters are sent as text, and the final 0 asks
        // for a text result.
        PGresult *r = PQexecParams(s().get(), call.toUtf8().constData(), 5, nullptr, values.data(), nullptr, nullptr, 0);
        EXPECT_EQ(PQresultStatus(r), PGRES_FATAL_ERROR);
        // The primary field holds the raised text alone, without the severity prefix and the
        // context lines of the full error message, so it can be compared exactly.
        EXPECT_EQ(QString::fromUtf8(PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY)), QString::fromUtf8(c.message));
        // The error field points into the result, so the result is released after the message has
        // been read.
        PQclear(r);
        // The same runid shows that the refusal did not start a new run, and the two lines of
        // beneficiary 1 show that the old results were not emptied before the arguments were
        // checked.
        EXPECT_EQ(s().value(QStringLiteral("SELECT runid FROM tmprun")), runid);
        EXPECT_EQ(s().value(QStringLiteral("SELECT count(*) FROM tmpven")), QStringLiteral("2"));
    }

    // an SQL error part-way through the run rolls it back whole
    s().exec(QStringLiteral("CREATE FUNCTION fx_fail() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RAISE EXCEPTION 'injected'; END $$;"
                            "CREATE TRIGGER fx_fail BEFORE INSERT ON tmpbenef FOR EACH ROW WHEN (NEW.idcontrat = 21) EXECUTE FUNCTION fx_fail()"));
    // The trigger lets the run begin and fails it when the row of contract 21 is inserted into
    // tmpbenef. By then the replacement of the old results may be partly done, which an argument
    // check at the start would not exercise.
    EXPECT_EQ(s().tryExec(run(QStringLiteral("{2}"))), QStringLiteral("injected"));
    EXPECT_EQ(s().value(QStringLiteral("SELECT runid FROM tmprun")), runid);
    // The rows are compared by id, not just counted, so a mix of old and new results would show.
    expectRows(s(), QStringLiteral("SELECT id FROM tmpven ORDER BY id"), {{"1101"}, {"1102"}});
    expectRows(s(), QStringLiteral("SELECT idbeneficiaire, idcontrat FROM tmpbenef ORDER BY idtmpbenef"), {{"1", "11"}, {"1", "12"}});
}

// A second computation, or a reader holding the shared lock, makes a run fail at once with who
// started the run under way; nothing of the previous results changes.
TEST_F(Engine, LockHeldRefusesTheRun)
{
    s().exec(run(QStringLiteral("{1}")));
    const QString runid = s().value(QStringLiteral("SELECT runid FROM tmprun"));
    // The lock has to be held by another session, because a session does not conflict with the
    // locks it holds itself.
    Session other(m_db->conninfo());
    // False asks for the exclusive lock and true for the shared one. The transaction is left open
    // on purpose, as the lock lasts until its COMMIT.
    other.exec(QStringLiteral("BEGIN; SELECT statements_try_lock(false)"));
    // The name and the time in the message come from calculations. Holding the lock does not add a
    // row there, so both are printed as question marks.
    EXPECT_EQ(s().tryExec(run(QStringLiteral("{2}"))),
              QStringLiteral("Un calcul de décomptes est déjà en cours sur cette base (lancé par ? le ?) : réessayez quand il sera terminé"));
    // With a row in the log the message can name the user, and the start is printed day first:
    // 2025-04-02 09:15 becomes 02/04/2025 09:15.
    s().exec(QStringLiteral("INSERT INTO calculations (username, started) VALUES ('marie', '2025-04-02 09:15')"));
    EXPECT_EQ(s().tryExec(run(QStringLiteral("{2}"))),
              QStringLiteral("Un calcul de décomptes est déjà en cours sur cette base (lancé par marie le 02/04/2025 09:15) : "
                             "réessayez quand il sera terminé"));
    // a held lock refuses the shared lock too: readers wait for the run to end
    EXPECT_EQ(s().value(QStringLiteral("SELECT statements_try_lock(true)")), QStringLiteral("f"));
    // The first COMMIT gives up the exclusive lock, and the new transaction holds the shared one
    // in the manner of a reader.
    other.exec(QStringLiteral("COMMIT; BEGIN; SELECT statements_try_lock(true)"));
    // A run needs the lock exclusively, so a single reader is enough to refuse it. The test asks
    // for some error text and leaves its wording to the checks above.
    EXPECT_FALSE(s().tryExec(run(QStringLiteral("{2}"))).isEmpty());
    EXPECT_EQ(s().value(QStringLiteral("SELECT runid FROM tmprun")), runid);
    // Ending the reader's transaction frees the lock, and the same call then succeeds; an empty
    // text from tryExec means that there was no error.
    other.exec(QStringLiteral("COMMIT"));
    EXPECT_EQ(s().tryExec(run(QStringLiteral("{2}"))), QString());
    // the run row: a new id, the arguments, who ran it, the open run log row
    expectRows(s(), QStringLiteral("SELECT runid > %1, idbeneficiaires, idcontrats, forcedatedebut, datemin, datemax, username = session_user, "
                                   "idcalculation = (SELECT max(idcalculation) FROM calculations) FROM tmprun").arg(runid),
               {{"t", "{2}", "{}", "f", "1900-01-01", "2025-03-31", "t", "t"}});
}

// Until a run commits, readers on other connections see the previous run whole; a run rolled back
// leaves it in place; the former calculator's preparation takes the same lock.
TEST_F(Engine, ReadersSeeThePreviousRunUntilTheNewOneCommits)
{
    s().exec(run(QStringLiteral("{1}")));
    Session reader(m_db->conninfo());
    // The explicit transaction keeps the finished run uncommitted, which gives the second
    // connection time to look at the tables in between.
    s().exec(QStringLiteral("BEGIN"));
    s().exec(run(QStringLiteral("{2,3}")));
    // This read must return at once with the old rows. A run that emptied the table with TRUNCATE
    // would hold a lock that blocks readers, and the test would hang here.
    EXPECT_EQ(reader.value(QStringLiteral("SELECT string_agg(DISTINCT idbeneficiaire::text, ',') FROM tmpbenef")), QStringLiteral("1"));
    EXPECT_EQ(reader.value(QStringLiteral("SELECT string_agg(id::text, ',' ORDER BY id) FROM tmpven")), QStringLiteral("1101,1102"));
    // Plain reads work, but the shared lock is refused: a reader that needs several tables from
    // the same run can tell that one is under way.
    EXPECT_EQ(reader.value(QStringLiteral("SELECT statements_try_lock(true)")), QStringLiteral("f"));
    // The first 40 characters are exactly the fixed start of the message; what follows depends on
    // who started the run and when.
    EXPECT_EQ(reader.tryExec(QStringLiteral("SELECT preparedb()")).left(40), QStringLiteral("Un calcul de décomptes est déjà en cours"));
    // The rollback discards the new rows and releases the lock together, so the next run can start
    // on the same connection.
    s().exec(QStringLiteral("ROLLBACK"));
    EXPECT_EQ(reader.value(QStringLiteral("SELECT string_agg(DISTINCT idbeneficiaire::text, ',') FROM tmpbenef")), QStringLiteral("1"));
    s().exec(run(QStringLiteral("{2,3}")));
    EXPECT_EQ(reader.value(QStringLiteral("SELECT string_agg(DISTINCT idbeneficiaire::text, ',' ORDER BY idbeneficiaire::text) FROM tmpbenef")),
              QStringLiteral("2,3"));
}

// setrole switches to a role whose name needs quoting.
TEST_F(Engine, SetRoleQuotesTheName)
{
    // Roles belong to the whole server and not to one database, so the name of the test database
    // is put into it to avoid a clash with another test. The space and the accent are what make
    // quoting necessary.
    const QString role = m_db->name() + QStringLiteral(" Rôle");
    testdb::adminExec(QStringLiteral("CREATE ROLE \"%1\"").arg(role));
    // Switching to a role requires membership in it, unless the session is a superuser.
    s().exec(QStringLiteral("GRANT \"%1\" TO CURRENT_USER").arg(role));
    s().exec(QStringLiteral("SELECT setrole('%1')").arg(role));
    EXPECT_EQ(s().value(QStringLiteral("SELECT current_user")), role);
    // The session goes back to its own role before the other one is dropped.
    s().exec(QStringLiteral("RESET ROLE"));
    // Dropping the test database would leave the role behind on the server, so it is removed
    // explicitly.
    testdb::adminExec(QStringLiteral("DROP ROLE \"%1\"").arg(role));
}

// The contracts argument restricts the run; "{}" means every contract, and an unknown id is harmless.
TEST_F(Engine, ContractsRestriction)
{
    // Beneficiary 1 has contracts 11 and 12. Adding 15 to the list changes nothing in the result,
    // and the empty array gives both contracts.
    const struct { const char *contracts; const char *expected; } cases[] = {
        {"{12}", "12"}, {"{12,15}", "12"}, {"{}", "11,12"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.contracts);
        EXPECT_EQ(s().tryExec(QStringLiteral("SELECT processdecomptesnew($1::int[], $2::int[], $3::boolean, $4::date, $5::date)"),
                              {QStringLiteral("{1}"), QString::fromLatin1(c.contracts), QStringLiteral("false"),
                               QStringLiteral("1900-01-01"), QStringLiteral("2025-03-31")}),
                  QString());
        EXPECT_EQ(s().value(QStringLiteral("SELECT string_agg(idcontrat::text, ',' ORDER BY idcontrat) FROM tmpbenef")),
                  QString::fromLatin1(c.expected));
        // Sales lines are checked as well as contract rows, so a contract left out of the run must
        // not leave lines behind. DISTINCT is there because a contract can have several lines.
        EXPECT_EQ(s().value(QStringLiteral("SELECT string_agg(DISTINCT idcontrat::text, ',') FROM tmpven")),
                  QString::fromLatin1(c.expected));
    }
}

// The former calculator's entry points run the same engine over the listed beneficiaries.
TEST_F(Engine, FormerCalculatorGivesTheSameResults)
{
    s().exec(run(QStringLiteral("{2,3}")));
    // The results of the current entry point are kept as the reference; sorting by beneficiary and
    // contract makes the comparison independent of the order of computation.
    const Rows fresh = s().rows(QStringLiteral("SELECT idbeneficiaire, idcontrat, share, nsolde FROM tmpbenef ORDER BY 1, 2"));
    s().exec(QStringLiteral("SELECT preparedb()"));
    // The preparation empties the previous results, so the rows compared below can come from the
    // second computation alone.
    EXPECT_EQ(s().value(QStringLiteral("SELECT count(*) FROM tmpbenef")), QStringLiteral("0"));
    // Here tmplistebenefs is the input, filled by the caller between the two calls instead of
    // being passed as an argument. The ids are listed as 3 then 2, the reverse of the first run.
    s().exec(QStringLiteral("INSERT INTO tmplistebenefs (idbeneficiaire) VALUES (3), (2);"
                            "SELECT processdecomptes(false, '1900-01-01', '2025-03-31')"));
    EXPECT_EQ(s().rows(QStringLiteral("SELECT idbeneficiaire, idcontrat, share, nsolde FROM tmpbenef ORDER BY 1, 2")), fresh);
    // The run updates the caller's list in place: two rows remain, neither lost nor doubled.
    EXPECT_EQ(s().value(QStringLiteral("SELECT count(*) FROM tmplistebenefs")), QStringLiteral("2"));
}

// Without progress only the status, beneficiary and contract notices are sent; a silent run sends
// none and writes no debug row.
TEST_F(Engine, NoticeSettings)
{
    s().exec(QStringLiteral("UPDATE config SET debug_decomptes_noprogress = true"));
    // Notices pile up on the session, so they are cleared before each run whose exact sequence is
    // compared.
    s().notices.clear();
    s().exec(run(QStringLiteral("{2}")));
    // The whole sequence is compared, so an extra progress notice, a missing one or a change of
    // order would fail.
    EXPECT_EQ(s().notices.join(QStringLiteral(" · ")),
              QStringLiteral("status: Préparation du calcul · benef: Bruno Martin (2) · ctr: DUO-1 · "
                             "status: Soldes et compensations · status: Calcul terminé"));
    // Turning progress off reduces the notices but still leaves debug rows.
    EXPECT_NE(s().value(QStringLiteral("SELECT count(*) FROM debug")), QStringLiteral("0"));
    // The other setting stays on, so this also shows that silence wins when both are set.
    s().exec(QStringLiteral("UPDATE config SET debug_decomptes_completelysilent = true"));
    s().notices.clear();
    s().exec(run(QStringLiteral("{2}")));
    EXPECT_TRUE(s().notices.isEmpty()) << s().notices.join(QStringLiteral(" · ")).toStdString();
    // The previous run left debug rows, so a count of zero means that the silent run also cleared
    // those.
    EXPECT_EQ(s().value(QStringLiteral("SELECT count(*) FROM debug")), QStringLiteral("0"));
}

// One rate rule for every currency: none or blank is 1, a stored code (trimmed) its rate, an unknown one 1.
TEST_F(Engine, CurrencyRate)
{
    // GBP has no stored rate and counts as 1 here without complaint; it is the computation that
    // reports it, as the DEV case above shows.
    expectRows(s(), QStringLiteral("SELECT currency_rate(NULL), currency_rate(''), currency_rate('  '), currency_rate('USD'), "
                                   "currency_rate(' USD '), currency_rate('GBP')"),
               {{"1", "1", "1", "0.9", "0.9", "1"}});
}
