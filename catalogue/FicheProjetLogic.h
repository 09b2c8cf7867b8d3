#pragma once
// What the project window does, without the window: its datasets, the releases and titles it
// attaches by drops and detaches (never deleting them), saving and the close questions.

#include "foundation/ResourceStrings.h"
#include "platform/dataset/CloseQuestions.h"
#include "platform/dataset/EditableDataset.h"
#include "platform/grid/GridDrop.h"
#include "platform/pg/PgConnection.h"

#include <QList>
#include <QObject>
#include <QString>

TARSEL_RESOURCESTRING(FicheProjet, Ask_UnlinkReleaseFromProject, "Voulez-vous vraiment détacher ce support du projet ?")
TARSEL_RESOURCESTRING(FicheProjet, Ask_UnlinkTitleFromProject, "Voulez-vous vraiment détacher ce titre du projet ?")

class TFicheProjetLogic : public QObject
{
    Q_OBJECT
public:
    enum Tab { lgGeneralites = 0, liSupports = 1, liTitres = 2, liCumulVentes = 3 };

    // Opens the project (idProjet -1: no row; call Insert on qProjets for a new one).
    TFicheProjetLogic(pg::PgConnection &connection, int idProjet, QObject *parent = nullptr);

    QVariant idProjet() const;
    QString caption() const; // "Projet " and the name
    void tabChanging(int newTabIndex);

    // Posts the project; the shared project list is read again so that other windows' lookups show
    // the change. False (message shown) when the server refuses.
    bool Save();
    void Cancel();
    QList<dataset::CloseQuestion> closeQuestions();
    bool closeQuery(const dataset::CloseAnswerSource &answer);

    // Releases: the dropped releases join the project; after "Yes" to the question, their titles too.
    static bool acceptsReleases(const grid::GridDrop &drop);
    int dropReleases(const grid::GridDrop &drop);
    // Detaching leaves the releases and titles in the database, without a project.
    void detachReleases(const QList<qint64> &idsupport);
    static bool acceptsTitles(const grid::GridDrop &drop);
    int dropTitles(const grid::GridDrop &drop);
    void detachTitles(const QList<qint64> &idtitre);

    dataset::EditableDataset qProjets;
    dataset::EditableDataset qSUP;
    dataset::EditableDataset qTitres;
    dataset::EditableDataset qVentesProjets;

private:
    void setProject(const QString &table, const QString &key, const QList<qint64> &ids, const QVariant &idprojet);
    pg::PgConnection &m_conn;
};
