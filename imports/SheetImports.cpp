/*
 * Loads the first sheet of a workbook into the database, in four variants: beneficiaries with
 * their artists and contracts, titles, titles from an SPPF list, and provisions. Each opens the
 * sheet first, then walks the rows below the headings inside one transaction, skips rows lacking
 * their key value and writes the rest. The first two take their columns by fixed position, the
 * other two find them by heading. The single commit comes after the last row, so an exception on
 * any row leaves before it. The two title imports share a map of known ISRC codes, which they
 * extend as they insert.
 */
#include "imports/SheetImports.h"

#include "imports/CatalogueImport.h"
#include "imports/CatalogueReaders.h"
#include "platform/pg/PgConnection.h"
#include "platform/text/Wtool32.h"
#include "platform/workbook/Workbook.h"

#include <QDate>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <cmath>
#include <memory>

namespace {

using workbook::Cell;
using workbook::CellType;

const QString CRLF = QStringLiteral("\r\n");

// The first sheet, read whole before anything is written.
struct Sheet
{
    // Declared before rows, which is built on it: members are destroyed in reverse order, so the
    // book goes last.
    std::unique_ptr<workbook::Workbook> book;
    std::unique_ptr<workbook::SheetRows> rows;
    int firstRow = -1; // first row holding data
    int lastRow = -1;
    int columns = 0;

    explicit Sheet(const QString &fileName) : book(workbook::Workbook::open(fileName))
    {
        // A book without sheets leaves rows null and both row bounds at -1. The importers test
        // these bounds before they call row(), which needs rows to exist.
        if (book->sheetCount() == 0)
            return;
        rows = std::make_unique<workbook::SheetRows>(*book, 0);
        lastRow = rows->lastDataRow();
        columns = rows->columnCount();
        // Blank rows at the top are passed over. The beneficiary and title imports take the row
        // found here as their headings.
        for (int r = 0; r <= lastRow; ++r)
            if (rows->row(r).holdsData()) {
                firstRow = r;
                break;
            }
    }
    const workbook::Row &row(int r) { return rows->row(r); }
};

QVariant nullIfEmpty(const QString &s)
{
    // An empty cell becomes a database null; text() below does the opposite and turns a null
    // string into an empty text.
    return s.isEmpty() ? QVariant() : QVariant(s);
}

QVariant text(const QString &s)
{
    return s.isNull() ? QVariant(QStringLiteral("")) : QVariant(s);
}

double numberOf(const Cell &c)
{
    // Dates and Booleans count by their stored number. An empty cell, or one of a kind not tested
    // here, gives 0.
    if (c.type == CellType::Number || c.type == CellType::Date || c.type == CellType::Boolean)
        return c.number;
    if (c.type == CellType::Text)
        return StrToFloatZero(c.text.trimmed());
    return 0;
}

void report(const TSheetProgress &progress, int row, int last)
{
    // The callback is optional; an empty one is skipped.
    if (progress)
        progress(row, last);
}

// ISRC code -> idtitre of every title's "ISRC" code, compared normalised (the first code wins).
QHash<QString, int> isrcCodes(pg::PgConnection &c)
{
    QHash<QString, int> out;
    // The order by idcode settles which title wins when two codes normalise to the same key: the
    // one with the lowest idcode, since later ones are not inserted.
    const pg::PgResult r = c.exec(QStringLiteral("SELECT code, idtitre FROM codes WHERE codetype='ISRC' "
                                                 "AND idtitre IS NOT NULL AND code IS NOT NULL ORDER BY idcode"));
    out.reserve(r.rowCount());
    for (int i = 0; i < r.rowCount(); ++i) {
        const QString key = NormaliseIsrc(r.text(i, 0));
        if (!key.isEmpty() && !out.contains(key))
            out.insert(key, r.value(i, 1).toInt());
    }
    return out;
}

} // namespace

QStringList SplitBeneficiaryAddress(const QString &cell)
{
    QString address = cell;
    // Both line-end characters become one, then pairs shrink to one, so a Windows line end yields
    // a single break: A, CR, LF, B gives the lines A and B. Two Windows line ends in a row leave
    // one empty line between them. An empty cell gives a list of one empty text.
    address.replace(u'\n', u'\r').replace(QStringLiteral("\r\r"), QStringLiteral("\r"));
    return address.split(u'\r');
}

int ImportBeneficiairesSheet(pg::PgConnection &connection, const QString &fileName, bool separateContracts,
                             const TSheetProgress &progress)
{
    // Opened before the transaction starts, so a file that fails to open touches no data.
    Sheet sheet(fileName);
    pg::PgTransaction tx(connection);
    QString previous;
    // idad carries the current artist from row to row; 0 means that none has been created yet.
    int idad = 0, created = 0;
    for (int r = sheet.firstRow + 1; sheet.firstRow >= 0 && r <= sheet.lastRow; ++r) {
        report(progress, r, sheet.lastRow);
        const workbook::Row &row = sheet.row(r);
        const Cell &artist = row.cell(3);
        // The artist's name decides whether a row counts. A number in that cell is not text, so
        // the row is skipped.
        if (artist.type != CellType::Text || artist.text.isEmpty())
            continue;
        const QString contract = row.cell(1).text;
        // Stops the import when the first row that counts has no contract. Rows count from 0 here,
        // hence the + 1 for the number a spreadsheet shows.
        if (idad == 0 && contract.isEmpty())
            throw ESheetImport(QStringLiteral("Ligne %1 : le nom du contrat est vide, le bénéficiaire n'aurait pas d'artiste")
                                   .arg(r + 1));
        // Consecutive rows with the same contract share one artist: C1, C1, C2 gives two artists
        // and three beneficiaries, or three artists with separateContracts. Just the previous
        // contract is compared, so C1, C2, C1 gives three artists.
        if (separateContracts || contract != previous || idad == 0) {
            idad = connection
                       .selectValue(QStringLiteral("INSERT INTO artists (nom) VALUES (:nom) RETURNING idad"),
                                    {{QStringLiteral("nom"), artist.text}})
                       .toInt();
            // The artist is inserted first because the contract refers to its idad. The number is
            // kept as the database returns it, and the next row is compared with that.
            previous = connection
                           .selectValue(QStringLiteral("INSERT INTO contrats (idad, numero) VALUES (:idad, :numero) "
                                                       "RETURNING numero"),
                                        {{QStringLiteral("idad"), idad}, {QStringLiteral("numero"), text(contract)}})
                           .toString();
        }
        const QStringList lines = SplitBeneficiaryAddress(row.cell(6).text);
        // The share is stored as a fraction over 100: a cell holding 0.5 gives proratan 50 and
        // proratad 100. Any text in column 5 sets enanglais, while calc needs the word OUI, in
        // either letter case.
        pg::PgParams p{{QStringLiteral("idad"), idad},
                       {QStringLiteral("numerocomptable"), nullIfEmpty(row.cell(2).text)},
                       {QStringLiteral("nom"), nullIfEmpty(row.cell(4).text)},
                       {QStringLiteral("enanglais"), !row.cell(5).text.isEmpty()},
                       {QStringLiteral("objetdecompte"), nullIfEmpty(row.cell(7).text)},
                       {QStringLiteral("proratan"), numberOf(row.cell(9)) * 100},
                       {QStringLiteral("proratad"), 100},
                       {QStringLiteral("calc"), row.cell(10).text.toUpper() == QLatin1String("OUI")}};
        // value() gives an empty text past the end of the list, so an address of two lines leaves
        // adr3 to adr5 null.
        for (int i = 0; i < 5; ++i)
            p.set(QStringLiteral("adr%1").arg(i + 1), nullIfEmpty(lines.value(i)));
        connection.exec(QStringLiteral("INSERT INTO beneficiaires (idad, numerocomptable, nom, enanglais, adr1, adr2, adr3, "
                                       "adr4, adr5, objetdecompte, proratan, proratad, calcchargessociales) VALUES "
                                       "(:idad, :numerocomptable, :nom, :enanglais, :adr1, :adr2, :adr3, :adr4, :adr5, "
                                       ":objetdecompte, :proratan, :proratad, :calc)"),
                        p);
        // Counts beneficiaries, not the artists or contracts created on the way.
        ++created;
    }
    tx.commit();
    return created;
}

int ImportTitresSheet(pg::PgConnection &connection, ICodeRegistry &codes, const QString &fileName,
                      const TSheetProgress &progress)
{
    Sheet sheet(fileName);
    pg::PgTransaction tx(connection);
    // Read once before the loop, so each row is checked in memory without a query.
    QHash<QString, int> known = isrcCodes(connection);
    int created = 0;
    for (int r = sheet.firstRow + 1; sheet.firstRow >= 0 && r <= sheet.lastRow; ++r) {
        report(progress, r, sheet.lastRow);
        const workbook::Row &row = sheet.row(r);
        const Cell &title = row.cell(1);
        if (title.type != CellType::Text || title.text.trimmed().isEmpty())
            continue;
        const QString isrc = NormaliseIsrc(row.cell(2).text);
        // A title whose ISRC is already known is left as it is. A row without ISRC cannot be
        // matched and is inserted each time, also when the same file is imported again.
        if (!isrc.isEmpty() && known.contains(isrc))
            continue;
        const Cell &duration = row.cell(3);
        // A duration is taken from a number cell; any other kind of cell stores null.
        const QVariant minutage = duration.type == CellType::Number ? QVariant(duration.number) : QVariant();
        // Both labels are written even when their cells are empty, so the notes keep the same line
        // order for each title.
        const QString notes = QStringLiteral("Type: ") + row.cell(6).text + CRLF + QStringLiteral("Réf agrégateur: ")
            + row.cell(5).text + CRLF + row.cell(8).text;
        const QString performer = row.cell(0).text;
        const int id = connection
                           .selectValue(QStringLiteral("INSERT INTO titres (nom, interprete, isrc, minutage, projet, notes) "
                                                       "VALUES (:nom, :interprete, :isrc, :minutage, :projet, :notes) "
                                                       "RETURNING idtitre"),
                                        {{QStringLiteral("nom"), title.text},
                                         {QStringLiteral("interprete"), text(performer)},
                                         {QStringLiteral("isrc"), text(isrc)},
                                         {QStringLiteral("minutage"), minutage},
                                         // the column's width: a longer project name would refuse the title
                                         {QStringLiteral("projet"), nullIfEmpty(row.cell(7).text.left(60))},
                                         {QStringLiteral("notes"), notes}})
                           .toInt();
        ++created;
        if (!isrc.isEmpty()) {
            codes.AddCodesForTitre(id, 0, QString(), title.text, performer, CodePair(QStringLiteral("ISRC"), isrc));
            // Makes a later row of the same file with this ISRC count as known.
            known.insert(isrc, id);
        }
    }
    tx.commit();
    return created;
}

QString TSppfResult::noticeText() const
{
    return QStringLiteral("Import terminé, %1 nouveau(x) titre(s), %2 mis à jour").arg(created).arg(updated);
}

TSppfResult ImportTitresSppf(pg::PgConnection &connection, ICodeRegistry &codes, const QString &fileName, bool update,
                             const TSheetProgress &progress)
{
    // A column is recognised by its code or by its French heading; display is the name shown when
    // neither is found.
    struct Column
    {
        const char *code, *french, *display;
    };
    // The order gives pos its meaning below: 0 ISRC, 1 SPPF key, 2 title, 3 and 4 name and first
    // name of artist 1, 5 and 6 those of artist 2, 7 duration. The code patterns must match the
    // whole cell, while the French ones accept further text after the heading.
    static const Column columns[8] = {
        {"^EXISRC$", "^ISRC\\s*Phonogramme", "ISRC"},
        {"^BP1CHR$", "Clé interne SPPF du phonogramme", "Clé interne SPPF"},
        {"^EXTITR$", "^Titre du phonogramme", "Titre"},
        {"^EXNAR1$", "^Nom Artiste 1", "Nom artiste 1"},
        {"^EXPAR1$", "^Prénom Artiste 1", "Prénom artiste 1"},
        {"^EXNAR2$", "^Nom Artiste 2", "Nom artiste 2"},
        {"^EXPAR2$", "^Prénom Artiste 2", "Prénom artiste 2"},
        {"^EXDUR3$", "^Durée/Timing", "Durée"},
    };
    std::vector<std::pair<QRegularExpression, QRegularExpression>> patterns;
    for (const Column &c : columns)
        patterns.emplace_back(QRegularExpression(QString::fromUtf8(c.code)), QRegularExpression(QString::fromUtf8(c.french)));

    Sheet sheet(fileName);
    int pos[8];
    std::fill(std::begin(pos), std::end(pos), -1);
    int headerRow = -1;
    // Looks through the first ten rows at most. Positions carry over from one row to the next, so
    // headings may be spread over several rows, and headerRow is the row that completes the set.
    for (int r = 0; r <= 9 && r <= sheet.lastRow && headerRow < 0; ++r) {
        const workbook::Row &row = sheet.row(r);
        for (const Cell &cell : row.cells) {
            if (cell.isEmpty())
                continue;
            for (int k = 0; k < 8; ++k) {
                if (patterns[k].first.match(cell.text).hasMatch() || patterns[k].second.match(cell.text).hasMatch()) {
                    // A cell serves one column, the first that matches. A later cell matching the
                    // same column replaces the position.
                    pos[k] = cell.column;
                    break;
                }
            }
        }
        if (std::all_of(std::begin(pos), std::end(pos), [](int p) { return p >= 0; }))
            headerRow = r;
    }
    // Reached before the transaction starts, so a file of another format changes nothing. An empty
    // sheet reports all eight columns.
    if (headerRow < 0) {
        QStringList missing;
        for (int k = 0; k < 8; ++k)
            if (pos[k] < 0)
                missing << QString::fromUtf8(columns[k].display);
        throw ESheetImport(QStringLiteral("Ce fichier n'est pas au bon format, colonnes non trouvées : ")
                           + missing.join(u',') + CRLF + QStringLiteral("contactez le support technique"));
    }

    pg::PgTransaction tx(connection);
    QHash<QString, int> known = isrcCodes(connection);
    TSppfResult result;
    // Sends the ISRC and the SPPF key together in one call, for new and for known titles alike.
    const auto registerCodes = [&](int id, const QString &nom, const QString &interprete, const QString &isrc,
                                   const QString &key) {
        codes.AddCodesForTitre(id, 0, QStringLiteral("SPPF"), nom, interprete,
                               CodePair(QStringLiteral("ISRC"), isrc) + u',' + CodePair(QStringLiteral("SPPFKEY"), key));
    };
    for (int r = headerRow + 1; r <= sheet.lastRow; ++r) {
        report(progress, r, sheet.lastRow);
        const workbook::Row &row = sheet.row(r);
        const QString isrc = NormaliseIsrc(row.cell(pos[0]).text.trimmed());
        // The ISRC is what ties a row to a title, so a row without one is skipped.
        if (isrc.isEmpty())
            continue;
        // Builds one performer from four cells: N1, P1, N2, P2 becomes "N1 P1, N2 P2". Empty parts
        // leave out their separator too, so N1 alone stays "N1".
        QString performer = row.cell(pos[3]).text.trimmed();
        const QString p1 = row.cell(pos[4]).text.trimmed(), n2 = row.cell(pos[5]).text.trimmed(),
                      p2 = row.cell(pos[6]).text.trimmed();
        if (!p1.isEmpty())
            performer += u' ' + p1;
        if (!n2.isEmpty())
            performer += QStringLiteral(", ") + n2;
        if (!p2.isEmpty())
            performer += u' ' + p2;
        // Cut at the columns' width (200), not shorter: nothing of the society's text is lost.
        performer = performer.left(200);
        const QString title = row.cell(pos[2]).text.trimmed().left(200);
        const QString key = row.cell(pos[1]).text.trimmed();

        const auto found = known.constFind(isrc);
        if (found != known.cend()) {
            // Without update a known title is skipped whole, and its SPPF key is not registered
            // either.
            if (!update)
                continue;
            const int id = found.value();
            const pg::PgResult t =
                connection.exec(QStringLiteral("SELECT nom, interprete FROM titres WHERE idtitre=:id"), {{QStringLiteral("id"), id}});
            // The code list may name a title that the query does not find; nothing can be
            // completed then.
            if (t.rowCount() == 0)
                continue;
            QString nom = t.text(0, 0), interprete = t.text(0, 1);
            bool changed = false;
            // Fills gaps and leaves existing text alone. A name of blanks alone counts as empty
            // here, whereas a performer made of blanks counts as filled.
            if (nom.trimmed().isEmpty()) {
                nom = title;
                changed = true;
            }
            if (interprete.isEmpty()) {
                interprete = performer;
                changed = true;
            }
            if (changed) {
                connection.exec(QStringLiteral("UPDATE titres SET nom=:nom, interprete=:interprete WHERE idtitre=:id"),
                                {{QStringLiteral("nom"), text(nom)}, {QStringLiteral("interprete"), text(interprete)},
                                 {QStringLiteral("id"), id}});
                ++result.updated;
            }
            // Runs also when name and performer stayed as they were, so the codes are registered
            // although the title is not counted as updated.
            registerCodes(id, nom, interprete, isrc, key);
        } else {
            const int id = connection
                               .selectValue(QStringLiteral("INSERT INTO titres (nom, isrc, interprete) VALUES "
                                                           "(:nom, :isrc, :interprete) RETURNING idtitre"),
                                            {{QStringLiteral("nom"), text(title)}, {QStringLiteral("isrc"), isrc},
                                             {QStringLiteral("interprete"), text(performer)}})
                               .toInt();
            registerCodes(id, title, performer, isrc, key);
            // A second row with the same ISRC now takes the branch for known titles and creates no
            // duplicate.
            known.insert(isrc, id);
            ++result.created;
        }
    }
    tx.commit();
    return result;
}

QStringList ImportProvisionsSheet(pg::PgConnection &connection, const QString &fileName, const TSheetProgress &progress)
{
    // Compared with the cells of row 0 as whole text, so a different letter case or an extra blank
    // makes a heading count as missing.
    static const char *const headers[4] = {"N°Contrat", "PPR sur période", "Date constitution", "Date libération"};
    Sheet sheet(fileName);
    int col[4] = {-1, -1, -1, -1};
    if (sheet.lastRow >= 0)
        for (const Cell &cell : sheet.row(0).cells)
            for (int k = 0; k < 4; ++k)
                if (cell.text == QString::fromUtf8(headers[k]))
                    col[k] = cell.column; // a later equal header takes it again
    QStringList missing;
    for (int k = 0; k < 4; ++k)
        if (col[k] < 0)
            missing << QStringLiteral("Colonne \"%1\" introuvable").arg(QString::fromUtf8(headers[k]));
    // Missing columns come back as messages and not as an exception, before the transaction
    // starts. An empty list at the end means success.
    if (!missing.isEmpty())
        return missing;

    // A date cell, or a number read as a date serial; an empty cell or 0 is no date.
    const auto dateOf = [](const Cell &c) -> QDate {
        // Values below 1 are no date, which is how a 0 in the cell is left out.
        if ((c.type == CellType::Date || c.type == CellType::Number) && c.number >= 1)
            return workbook::serialToDateTime(c.number).date();
        if (c.type == CellType::Text) {
            // The day-first form is tried before the ISO one: 05/03/2024 is 5 March 2024. Text
            // that fits neither gives an invalid date.
            for (const char *f : {"dd/MM/yyyy", "yyyy-MM-dd"}) {
                const QDate d = QDate::fromString(c.text.trimmed(), QString::fromLatin1(f));
                if (d.isValid())
                    return d;
            }
        }
        return QDate();
    };

    pg::PgTransaction tx(connection);
    for (int r = 1; r <= sheet.lastRow; ++r) {
        report(progress, r, sheet.lastRow);
        const workbook::Row &row = sheet.row(r);
        const Cell &contractCell = row.cell(col[0]);
        // Stays 0 for an empty cell, and the test further down then skips the row. Text that is
        // not a number stops the import with its row number instead.
        int idcontrat = 0;
        if (contractCell.type == CellType::Number)
            idcontrat = int(std::nearbyint(contractCell.number));
        else if (contractCell.type == CellType::Text && !contractCell.text.trimmed().isEmpty()
                 && !TryStrToIntZero(contractCell.text.trimmed(), idcontrat))
            throw ESheetImport(QStringLiteral("Ligne %1 : \"%2\" n'est pas un numéro de contrat")
                                   .arg(r + 1)
                                   .arg(contractCell.text));
        if (idcontrat < 1)
            continue;
        const QDate constitution = dateOf(row.cell(col[2]));
        // This date is half of the key used for the delete below, so a row cannot do without it.
        // The release date may be missing and is then stored as null.
        if (!constitution.isValid())
            throw ESheetImport(QStringLiteral("Ligne %1 : la date de constitution est absente ou invalide").arg(r + 1));
        const QDate liberation = dateOf(row.cell(col[3]));
        const pg::PgParams key{{QStringLiteral("idcontrat"), idcontrat}, {QStringLiteral("datecloture"), constitution}};
        // Deleting before inserting makes a repeated import replace the provision of that contract
        // and date instead of adding a second one. If the file itself repeats the pair, its last
        // row remains. Both statements share the transaction, so the old row is not given up
        // without the new one.
        connection.exec(QStringLiteral("DELETE FROM provisions WHERE idcontrat=:idcontrat AND datecloture=:datecloture"), key);
        connection.exec(QStringLiteral("INSERT INTO provisions (idcontrat, montant, datecloture, dateliberation) "
                                       "VALUES (:idcontrat, :montant, :datecloture, :dateliberation)"),
                        {{QStringLiteral("idcontrat"), idcontrat},
                         {QStringLiteral("montant"), numberOf(row.cell(col[1]))},
                         {QStringLiteral("datecloture"), constitution},
                         {QStringLiteral("dateliberation"), liberation.isValid() ? QVariant(liberation) : QVariant()}});
    }
    tx.commit();
    return {};
}
