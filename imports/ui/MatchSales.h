#pragma once
// TFMatchSales ("Match sales"): the matching window of one sales import. Territories, releases and
// titles tabs over TMatchSales; the created releases and titles of the import.
//
// The matching loops process events between groups: while one runs, a second click does nothing and
// closing the window stops the loop first (the window closes once the loop has returned).

#include "imports/MatchSales.h"

#include <QSet>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QStandardItemModel;
class QTabWidget;
class QTableView;
class QComboBox;
class TCodes;
namespace pg {
class PgConnection;
}

class TFMatchSales : public QWidget, private IMatchIdentify, private IMatchCodes
{
    Q_OBJECT
public:
    // The identify dialogs of the ask mode, given by the application (absent: ask mode unavailable).
    using IdentifyFactory = std::function<std::unique_ptr<IMatchIdentify>(QWidget *owner)>;

    // Throws EMatchSalesError (the message to show) when the import or its dealer is missing, so that
    // no window is made for it.
    TFMatchSales(pg::PgConnection &connection, TCodes &codes, int idImport, IdentifyFactory identify = {},
                 QWidget *parent = nullptr);
    ~TFMatchSales() override;

    TMatchSales &matching() { return *m_match; }

    QTabWidget *tabs;
    QLabel *LCaption, *LReste, *LTerritories, *LReleases, *LTitles;
    QTableView *vTerritories, *vPrevReleasesMatch, *vPrevTitlesMatch, *vCreatedReleases, *vCreatedTitles;
    QStandardItemModel *territories;
    QComboBox *cbForce;
    QPushButton *bForce, *bGuess, *bApply, *bMatchAuto, *bCreateAllReleases, *bManualReleases, *bMatchTitlesAuto,
        *bCreateAllTitles, *bManualTitles, *bClose, *bUndoRelease, *bUndoTitle;
    QProgressBar *pbReleases, *pbTitles;

    void LoadTerritories();
    void Deviner();
    void Forcer();
    void Apply();
    void MatchAuto(bool titles);
    void MatchManually(bool titles, bool createAll);
    void Undo(bool titles);
    void refreshCounts();
    void refreshGrids();
    // Where the columns of the grid of earlier title matches are kept per user.
    static QString titlesLayoutKey();

protected:
    void closeEvent(QCloseEvent *e) override;
    void showEvent(QShowEvent *e) override;
    bool eventFilter(QObject *obj, QEvent *e) override; // the key that clears a new country

private:
    bool m_layoutRestored = false;
    QSet<const QTableView *> m_fitted; // grids whose widths were fitted (or restored): the user's since
    void fitOnFirstRows();
    // IMatchIdentify, for the loops: the dialogs through the factory, progress with events processed.
    TIdentifyAnswer askRelease(const TMatchGroup &g, int position, int count, const QString &signature) override;
    TIdentifyAnswer askTitle(const TMatchGroup &g, int position, int count) override;
    bool progress(int done, int count) override;
    // IMatchCodes over the data module's code registry.
    int addCodesForSupport(int id, int imp, const QString &sig, const QString &t, const QString &a, const QString &l) override;
    int addCodesForTitre(int id, int imp, const QString &sig, const QString &t, const QString &a, const QString &l) override;

    QList<TTerritoryRow> gridRows() const;
    void showRows(const QList<TTerritoryRow> &rows);
    bool begin();
    void end();

    pg::PgConnection &m_conn;
    TCodes &m_codes;
    std::unique_ptr<TMatchSales> m_match;
    IdentifyFactory m_identifyFactory;
    std::unique_ptr<IMatchIdentify> m_identify;
    QList<TCountry> m_countries;
    QProgressBar *m_progress = nullptr;
    bool m_running = false;
    bool m_closeAsked = false;
};
