#pragma once
// What the release window does, without the window: its datasets, the UPC code upkeep, saving and
// the close question, the castings (attached by hand, dropped, detached, recomputed), the titles and
// the box-set content it links by drops. The window shows these datasets and calls these methods;
// tests drive them with plain data.
//
// Every change of the release's title links recomputes the computed castings in the same
// transaction: the links and the castings are written together or not at all.

#include "catalogue/RecordCodes.h"
#include "foundation/ResourceStrings.h"
#include "platform/dataset/CloseQuestions.h"
#include "platform/dataset/EditableDataset.h"
#include "platform/grid/GridDrop.h"
#include "platform/pg/PgConnection.h"

#include <QList>
#include <QObject>
#include <QString>

// The window's messages (unit FicheSupport of the language files).
TARSEL_RESOURCESTRING(FicheSupport, Err_MustTickBoxSet, "Vous devez cocher la case \"coffret\" pour lier des supports")

class TFicheSupportLogic : public QObject
{
    Q_OBJECT
public:
    enum Tab { tsGeneralites = 0, tsCoffret = 1, tsTitres = 2, tsCodes = 3, tsVentes = 4, tsCoffretsLies = 5 };

    // Opens the release (idSupport -1: no row; call Insert on qSUP for a new one) and what the window
    // opens at creation.
    TFicheSupportLogic(pg::PgConnection &connection, int idSupport, QObject *parent = nullptr);

    pg::PgConnection &connection() const { return m_conn; }
    QVariant idSupport() const; // Null while the release is being created
    QString caption() const;    // "Support " and the name
    bool isBoxSet() const;      // the "Coffret" grid is usable

    // The release's codeean when the current edit began (the marker for a new release).
    QString SaveUPC = kEmptyCodeMarker;

    // The tabs after "Généralités" need a release that is not being inserted; "Rattacher",
    // "Détacher" and "Recalcul des castings" a posted one.
    bool tabsEnabled() const;
    bool castingActionsEnabled() const;
    // Opens the tab's data; no tab change is refused.
    void tabChanging(int newTabIndex);

    // Posts the pending datasets in the window's order (release, castings, titles, categories, codes);
    // false (message shown) when a post is refused, which stops there and keeps that dataset's changes.
    bool Save();
    // "Annuler": the release's and the castings' pending changes go.
    void CancelAll();
    QList<dataset::CloseQuestion> closeQuestions();
    bool closeQuery(const dataset::CloseAnswerSource &answer);

    // Castings.
    void attachContract();     // a new casting row; the user picks its contract
    bool detachCasting();      // asks, deletes the focused casting on Yes
    void recalcCastings();     // pending castings posted, castings recomputed and read again
    static bool acceptsContracts(const grid::GridDrop &drop);
    int dropContracts(const grid::GridDrop &drop); // a contract already cast is named and skipped

    // Titles.
    static bool acceptsTitles(const grid::GridDrop &drop);
    int dropTitles(const grid::GridDrop &drop);           // a title already linked is named and skipped
    void unlinkTitles(const QList<qint64> &idtitresupport); // without a question

    // Box-set content: refused (with its message) unless the release is a box set; a release already
    // in the box set is not added again.
    QString boxSetDragMessage(const grid::GridDrop &drop) const;
    int dropBoxSetContent(const grid::GridDrop &drop);

    dataset::EditableDataset qSUP;
    dataset::EditableDataset qLSC;
    dataset::EditableDataset qCAST;
    dataset::EditableDataset qCoffrets;
    dataset::EditableDataset qTitresSupports;
    dataset::EditableDataset qCodes;
    dataset::EditableDataset qVentes;
    dataset::EditableDataset qCoffretsLies;

private:
    QList<dataset::EditableDataset *> saveOrder();
    void postSUP();
    void postAll();
    void afterReleaseRead();
    static void refreshIfOpen(dataset::EditableDataset &d);

    pg::PgConnection &m_conn;
};
