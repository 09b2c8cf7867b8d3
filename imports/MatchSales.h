#pragma once
// The matching of one sales import without its window: what remains unmatched, the territory grid
// and its "Apply", the automatic release and title rules, the undo of an earlier match, and the
// group loops that ask the user (through IMatchIdentify) or create releases and titles.
//
// Everything runs on the caller's connection and thread. Code rows are registered through
// IMatchCodes, which the window implements with the data module's code registry.

#include "platform/error/Error.h"

#include <QList>
#include <QString>
#include <QVariant>

namespace pg {
class PgConnection;
class PgResult;
} // namespace pg

class EMatchSalesError : public tarsel::Error
{
public:
    using Error::Error;
};

// One row of the territory grid.
struct TTerritoryRow
{
    QString country_text;           // "" for lines without one
    QString country_text_displayed; // the text, or "<--Pays non renseigné-->"
    QVariant saved_idpays;          // the lines' present country (invalid: none)
    QVariant new_idpays;            // the country "Apply" gives (invalid: none)
};

// A country of the list "Deviner" searches.
struct TCountry
{
    int idpays = 0;
    QString pays, code2l, code3l;
};

// What one run of the automatic rules did.
struct TAutoMatchResult
{
    qint64 matched = 0;
    qint64 ambiguous = 0; // lines for which code rows of several releases (titles) qualified
};

// A group of unmatched lines, as read (Null texts read as "", except the titles noted below).
struct TMatchGroup
{
    QVariant releasetitle; // as stored for releases (may be Null); for titles only shown
    QVariant title;        // titles: as stored (may be Null)
    QString artists;       // releases: releaseartists
    QString label, upc, isrc;
    QString rcode1, rcode1type, rcode2, rcode2type; // releases
    QString tcode1, tcode1type;                     // titles
};

// The identify dialog's answer for one group.
struct TIdentifyAnswer
{
    enum Kind { Accept, Create, Skip, Stop };
    Kind kind = Skip;
    int id = 0; // Accept: the chosen idsupport / idtitre

    // The dialog's result: 1 and 4 accept the focused row, 6 creates, 5 skips, 3 stops; any other
    // result (the dialog closed from its frame) skips the group.
    static TIdentifyAnswer fromDialogResult(int result, int focusedId);
};

// The identify dialogs, and the loop's progress. Implemented by the window; scripted by tests.
class IMatchIdentify
{
public:
    virtual ~IMatchIdentify() = default;
    // position: groups taken so far + 1; count: groups in all.
    virtual TIdentifyAnswer askRelease(const TMatchGroup &group, int position, int count, const QString &signature) = 0;
    virtual TIdentifyAnswer askTitle(const TMatchGroup &group, int position, int count) = 0;
    // After each group: pending events are processed; true stops the loop (the window is closing).
    virtual bool progress(int done, int count) { return false; }
};

// Code registration (TDM.AddCodesForSupport / AddCodesForTitre): returns the idcode of the list's first
// entry; an empty list registers the title and artist ("T+A").
class IMatchCodes
{
public:
    virtual ~IMatchCodes() = default;
    virtual int addCodesForSupport(int idsupport, int idimport, const QString &signature, const QString &title,
                                   const QString &artist, const QString &codes) = 0;
    virtual int addCodesForTitre(int idtitre, int idimport, const QString &signature, const QString &title,
                                 const QString &artist, const QString &codes) = 0;
};

struct TManualMatchResult
{
    int groups = 0;  // groups read
    int done = 0;    // groups taken (matched, created or skipped)
    int created = 0; // releases or titles created
    bool stopped = false;
    TAutoMatchResult automatic; // the rules run first
    bool titles = false;

    // The end notice: its caption and text.
    QString caption() const;
    QString text() const;
};

// The code lists of a group (pairs "TYPE:code" joined by ","; separators inside codes escaped).
QString ReleaseCodeList(const TMatchGroup &g);
QString TitleCodeListChosen(const TMatchGroup &g, bool isrcIsUnique);
QString TitleCodeListCreated(const TMatchGroup &g);

class TMatchSales
{
public:
    // Reads the import and its dealer; throws EMatchSalesError with the user's message when the import
    // ("Import %d introuvable ?") or its dealer ("Distributeur %d introuvable, ...") is missing, so that
    // no window is made for it.
    TMatchSales(pg::PgConnection &connection, int idImport);

    int idImport() const { return m_idImport; }
    int idDistributeur() const { return m_idDistributeur; }
    bool isrcIsUnique() const { return m_isrcIsUnique; }
    bool upcIsUniversal() const { return m_upcIsUniversal; }
    const QString &signature() const { return m_signature; }
    QString caption() const; // "Import %d, %s [%s]"

    // The three counts and their labels.
    int countTerritories();
    int countReleases();
    int countTitles();
    void countAll();
    int nbTerritoriesMatchLeft = 0, nbReleasesMatchLeft = 0, nbTitlesMatchLeft = 0;
    QString resteText() const; // "Reste : %d territoire(s), %d support(s), %d titre(s)"

    // Territory grid, ordered by the displayed text. The new country is the learned one, else the one
    // the lines already carry, so that "Apply" keeps what the filter or an earlier "Apply" gave.
    QList<TTerritoryRow> LoadTerritories();
    QList<TCountry> Countries();
    static void Deviner(QList<TTerritoryRow> &rows, const QList<TCountry> &countries);
    static void Forcer(QList<TTerritoryRow> &rows, int idpays);
    // In one transaction: the lines' countries from the grid, then corresppays learns the import's
    // texts. Returns the grid read again. Throws EMatchSalesError("Erreur: ...") after a rollback.
    QList<TTerritoryRow> ApplyTerritories(const QList<TTerritoryRow> &rows);

    // The automatic rules, in their order, each one statement.
    TAutoMatchResult MatchReleases();
    TAutoMatchResult MatchTitles();

    // Earlier matches: the code rows of this import (release grid, title grid).
    pg::PgResult PreviousReleaseMatches();
    pg::PgResult PreviousTitleMatches();
    // Undo: every line of any import matched through that code row loses its release, title and code;
    // the code row is deleted. One transaction.
    void UndoMatch(int idcode);

    // "Created releases" / "Created titles" lists.
    pg::PgResult CreatedReleases();
    pg::PgResult CreatedTitles();

    // The group loops (ask or create every group). Each group's insert, codes and line update run in one
    // transaction that starts when the dialog returns.
    TManualMatchResult MatchReleasesManually(bool createAll, IMatchIdentify &identify, IMatchCodes &codes);
    TManualMatchResult MatchTitlesManually(bool createAll, IMatchIdentify &identify, IMatchCodes &codes);

    QList<TMatchGroup> ReleaseGroups();
    QList<TMatchGroup> TitleGroups();

private:
    // lines: what a line must meet for the rule to apply; the rule is skipped when no unmatched line
    // does. linesInStatement: also a condition of the update (false when condition implies it).
    TAutoMatchResult runRule(const QString &kind, const QString &lines, const QString &join, const QString &condition,
                             bool linesInStatement = false);
    TManualMatchResult matchManually(bool titles, bool createAll, IMatchIdentify &identify, IMatchCodes &codes);
    int createFor(bool titles, const TMatchGroup &g);
    int applyGroup(bool titles, const TMatchGroup &g, int id, int idcode);
    bool groupHasLines(bool titles, const TMatchGroup &g);

    pg::PgConnection &m_conn;
    int m_idImport;
    int m_idDistributeur = -1;
    bool m_isrcIsUnique = false;
    bool m_upcIsUniversal = false;
    QString m_signature;
    QString m_dealerName;
    QString m_filename;
};
