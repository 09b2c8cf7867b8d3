// The four sheet imports on a real server: grouping and parsing of each sheet, refusals, and a failure
// in the middle of a run leaving nothing of it.
#include "imports/SheetImports.h"
#include "platform/workbook/WorkbookWriter.h"
#include "tests/imports/catalogue/CatalogueTestDb.h"

#include <QTemporaryDir>

namespace {

const QString Fixtures = QStringLiteral(TARSEL_FIXTURES "/catalogue/");

class SheetDb : public CatalogueTestDb
{
protected:
    // A one-sheet workbook of text cells, rows of columns.
    QString workbookOf(const QList<QStringList> &rows)
    {
        workbook::WorkbookWriter w;
        workbook::WorksheetWriter &ws = w.addSheet(QStringLiteral("S"));
        for (int r = 0; r < rows.size(); ++r)
            for (int c = 0; c < rows[r].size(); ++c)
                if (!rows[r][c].isEmpty())
                    ws.text(r, c, rows[r][c]);
        const QString path = dir.filePath(QStringLiteral("w%1.xlsx").arg(++files));
        w.save(path);
        return path;
    }
    QTemporaryDir dir;
    int files = 0;
};

TEST_F(SheetDb, BeneficiariesGroupedByConsecutiveContractName)
{
    EXPECT_EQ(ImportBeneficiairesSheet(*conn, Fixtures + "beneficiaires.xlsx", false), 5);
    // CTR1 x3, CTR2, CTR1 again: three artists and contracts; the rows with a number or nothing as
    // artist are skipped.
    EXPECT_EQ(value("SELECT string_agg(c.numero||':'||a.nom, ',' ORDER BY c.idcontrat) FROM contrats c JOIN artists a USING (idad)"),
              "CTR1:Artiste Un,CTR2:Artiste Deux,CTR1:Artiste Un bis");
    EXPECT_EQ(count("SELECT count(DISTINCT idad) FROM beneficiaires WHERE nom IN ('Benef A','Benef B','Benef C')"), 1);
    EXPECT_EQ(value("SELECT proratan||'/'||proratad||'/'||calcchargessociales||'/'||enanglais||'/'||adr1||'|'||adr2||'|'||adr3"
                    "||'/'||numerocomptable||'/'||objetdecompte FROM beneficiaires WHERE nom='Benef A'"),
              "25/100/true/false/1 rue A|Paris|France/411001/Objet A");
    // LF LF becomes one break; "NON" is no; any text in F is English.
    EXPECT_EQ(value("SELECT adr1||'|'||adr2||'|'||coalesce(adr3,'null')||'/'||calcchargessociales||'/'||enanglais "
                    "FROM beneficiaires WHERE nom='Benef B'"),
              "2 rue B|Lyon|null/false/true");
    EXPECT_EQ(value("SELECT calcchargessociales FROM beneficiaires WHERE nom='Benef D'"), "true");
}

TEST_F(SheetDb, BeneficiariesSeparateContractsAndRefusals)
{
    EXPECT_EQ(ImportBeneficiairesSheet(*conn, Fixtures + "beneficiaires.xlsx", true), 5);
    EXPECT_EQ(count("SELECT count(*) FROM artists"), 5);
    EXPECT_EQ(count("SELECT count(*) FROM contrats"), 5);

    // A first row without contract name would give a beneficiary no artist: refused, naming the row.
    conn->exec("TRUNCATE artists, contrats, beneficiaires");
    const QString noName = workbookOf({{"h"}, {"", "", "", "Artiste", "Benef"}});
    try {
        ImportBeneficiairesSheet(*conn, noName, false);
        FAIL() << "accepted";
    } catch (const ESheetImport &e) {
        EXPECT_TRUE(e.message().startsWith("Ligne 2 :")) << e.message().toStdString();
    }
    EXPECT_EQ(count("SELECT count(*) FROM artists"), 0);
}

TEST_F(SheetDb, BeneficiariesFailureLeavesNothing)
{
    failOn("beneficiaires", "nom", "Benef D");
    EXPECT_ANY_THROW(ImportBeneficiairesSheet(*conn, Fixtures + "beneficiaires.xlsx", false));
    EXPECT_EQ(count("SELECT (SELECT count(*) FROM artists)+(SELECT count(*) FROM contrats)+(SELECT count(*) FROM beneficiaires)"), 0);
}

TEST_F(SheetDb, TitlesKeyedByNormalisedIsrc)
{
    conn->exec("INSERT INTO titres (idtitre, nom) VALUES (500,'Déjà là')");
    conn->exec("INSERT INTO codes (idtitre, codetype, code) VALUES (500,'ISRC','fr-kno-00-00001')");
    EXPECT_EQ(ImportTitresSheet(*conn, *registry, Fixtures + "titres.xlsx"), 3);
    // Same ISRC twice, a number as title, a blank title, an ISRC known in another spelling: skipped.
    EXPECT_EQ(value("SELECT string_agg(nom, ',' ORDER BY idtitre) FROM titres WHERE idtitre<>500"),
              "Titre 1,Sans ISRC 1,Sans ISRC 2");
    EXPECT_EQ(value("SELECT interprete||'/'||isrc||'/'||minutage||'/'||projet FROM titres WHERE nom='Titre 1'"),
              "Perf1/FRZ031400001/185.5/Projet X");
    EXPECT_EQ(value("SELECT notes FROM titres WHERE nom='Titre 1'"), "Type: Single\r\nRéf agrégateur: AGG1\r\nlibre");
    // A text duration leaves minutage empty; an empty column I: the notes end with the second break.
    EXPECT_EQ(value("SELECT coalesce(minutage::text,'null')||'/'||notes FROM titres WHERE nom='Sans ISRC 1'"),
              "null/Type: \r\nRéf agrégateur: \r\n");
    EXPECT_EQ(count("SELECT count(*) FROM codes c JOIN titres t USING (idtitre) WHERE t.nom='Titre 1' "
                    "AND c.codetype='ISRC' AND c.code='FRZ031400001' AND c.idimport IS NULL"),
              1);
    EXPECT_EQ(count("SELECT count(*) FROM codes WHERE idtitre IN (SELECT idtitre FROM titres WHERE nom LIKE 'Sans ISRC%')"), 0);
}

TEST_F(SheetDb, TitlesFailureLeavesNothing)
{
    failOn("titres", "nom", "Sans ISRC 2");
    EXPECT_ANY_THROW(ImportTitresSheet(*conn, *registry, Fixtures + "titres.xlsx"));
    EXPECT_EQ(count("SELECT (SELECT count(*) FROM titres)+(SELECT count(*) FROM codes)"), 0);
}

TEST_F(SheetDb, SppfWithoutUpdate)
{
    conn->exec("INSERT INTO titres (idtitre, nom, interprete) VALUES (600,'',NULL)");
    conn->exec("INSERT INTO codes (idtitre, codetype, code) VALUES (600,'ISRC','FR-KNO-00-00001')");
    const TSppfResult r = ImportTitresSppf(*conn, *registry, Fixtures + "sppf.xlsx", false);
    EXPECT_EQ(r.noticeText(), "Import terminé, 2 nouveau(x) titre(s), 0 mis à jour");
    // French headers on row 4: read from row 5; performer "A B, C"; names cut at 200, not 60.
    EXPECT_EQ(value("SELECT nom||'/'||interprete||'/'||isrc FROM titres WHERE isrc='FRZ031400001'"), "Titre 1/A B, C/FRZ031400001");
    EXPECT_EQ(count("SELECT length(nom) FROM titres WHERE isrc='FRZ031400009'"), 200);
    EXPECT_EQ(count("SELECT count(*) FROM codes WHERE provider='SPPF' AND codetype='SPPFKEY' AND code='K1'"), 1);
    // The known title (its ISRC stored hyphenated) is found and, without update, left alone.
    EXPECT_EQ(value("SELECT nom FROM titres WHERE idtitre=600"), "");
    EXPECT_EQ(count("SELECT count(*) FROM codes WHERE idtitre=600"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM codes WHERE code='K1b'"), 0);
}

TEST_F(SheetDb, SppfWithUpdateCountsOnlyChangedTitles)
{
    conn->exec("INSERT INTO titres (idtitre, nom, interprete) VALUES (600,' ',NULL)");
    conn->exec("INSERT INTO codes (idtitre, codetype, code) VALUES (600,'ISRC','FR-KNO-00-00001')");
    const TSppfResult r = ImportTitresSppf(*conn, *registry, Fixtures + "sppf.xlsx", true);
    EXPECT_EQ(r.created, 2);
    EXPECT_EQ(r.updated, 1);
    EXPECT_EQ(value("SELECT nom||'/'||interprete FROM titres WHERE idtitre=600"), "Nom SPPF/D E");
    EXPECT_EQ(count("SELECT count(*) FROM codes WHERE idtitre=600 AND provider='SPPF' AND codetype='SPPFKEY' AND code='K2'"), 1);
    // The second row of the same ISRC is found; it keeps its name, but gets its key.
    EXPECT_EQ(count("SELECT count(*) FROM titres WHERE isrc='FRZ031400001'"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM codes WHERE code='K1b'"), 1);
}

TEST_F(SheetDb, SppfRefusalAndFailureLeaveNothing)
{
    const QString noDuration = workbookOf({{"EXISRC", "BP1CHR", "EXTITR", "EXNAR1", "EXPAR1", "EXNAR2", "EXPAR2"},
                                           {"FRZ031400001", "K", "T", "A"}});
    try {
        ImportTitresSppf(*conn, *registry, noDuration, false);
        FAIL() << "accepted";
    } catch (const ESheetImport &e) {
        EXPECT_EQ(e.message(), "Ce fichier n'est pas au bon format, colonnes non trouvées : Durée\r\ncontactez le support technique");
    }
    failOn("titres", "isrc", "FRZ031400009");
    EXPECT_ANY_THROW(ImportTitresSppf(*conn, *registry, Fixtures + "sppf.xlsx", false));
    EXPECT_EQ(count("SELECT (SELECT count(*) FROM titres)+(SELECT count(*) FROM codes)"), 0);
}

TEST_F(SheetDb, ProvisionsReplacedPerContractAndDate)
{
    conn->exec("INSERT INTO provisions (idcontrat, datecloture, montant) VALUES (1,'2023-12-31',5),(1,'2022-12-31',7)");
    for (int run = 0; run < 2; ++run)
        EXPECT_TRUE(ImportProvisionsSheet(*conn, Fixtures + "provisions.xlsx").isEmpty());
    EXPECT_EQ(value("SELECT string_agg(idcontrat||'/'||datecloture||'/'||montant||'/'||coalesce(dateliberation::text,'null'), ',' "
                    "ORDER BY idcontrat, datecloture) FROM provisions"),
              "1/2022-12-31/7/null,1/2023-12-31/100.5/null,2/2023-12-31/50/2024-06-30");
}

TEST_F(SheetDb, ProvisionsRefusals)
{
    conn->exec("INSERT INTO provisions (idcontrat, datecloture, montant) VALUES (1,'2023-12-31',5)");
    // "N° Contrat" with a blank: not the header; one message per missing header.
    const QString blank = workbookOf({{"N° Contrat", "PPR sur période", "Date constitution", "Date libération"}, {"1", "3"}});
    EXPECT_EQ(ImportProvisionsSheet(*conn, blank), QStringList{"Colonne \"N°Contrat\" introuvable"});
    // A row without constitution date stops the import, naming the row; the rows before are undone.
    const QString noDate = workbookOf({{"N°Contrat", "PPR sur période", "Date constitution", "Date libération"},
                                       {"1", "9", "31/12/2023"},
                                       {"2", "9", ""}});
    try {
        ImportProvisionsSheet(*conn, noDate);
        FAIL() << "accepted";
    } catch (const ESheetImport &e) {
        EXPECT_TRUE(e.message().startsWith("Ligne 3 :")) << e.message().toStdString();
    }
    EXPECT_EQ(value("SELECT montant FROM provisions WHERE idcontrat=1"), "5");
    // A failing insert keeps the provision it was to replace.
    failOn("provisions", "idcontrat", "2");
    EXPECT_ANY_THROW(ImportProvisionsSheet(*conn, Fixtures + "provisions.xlsx"));
    EXPECT_EQ(value("SELECT string_agg(idcontrat||'/'||montant, ',') FROM provisions"), "1/5");
}

} // namespace
