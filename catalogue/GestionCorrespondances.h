#pragma once
// The correspondence windows: the dealers' codes of titles (TFGestionCorrespondancesTitres) and of
// releases (TFGestionCorrespondancesSupports), searched by signature, exported and deleted; and the
// country texts of the sales files (TFCorrespondancesPays), deleted after a question. Each is a
// child window freed when it closes.

#include "catalogue/GestionCorrespondancesLogic.h"

#include <QWidget>

#include <memory>

class QLineEdit;
class QPushButton;
namespace grid {
class DatasetGrid;
class TGrid;
}

class TFGestionCorrespondances : public QWidget
{
    Q_OBJECT
public:
    TFGestionCorrespondances(TCodeKind kind, pg::PgConnection &connection, QWidget *parent);

    void search();          // "Rechercher"
    void deleteFocused();   // "Supprimer"
    void exportExcel(const QString &fileName);
    QVariant focusedValue(const QString &column) const;

    QLineEdit *ESignature = nullptr;
    QPushButton *BSearch = nullptr, *BExportExcel = nullptr, *BSupprimer = nullptr;
    grid::TGrid *vCorresp = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void openFocused();
    TCodeKind m_kind;
    pg::PgConnection &m_conn;
    bool m_placed = false;
};

class TFGestionCorrespondancesTitres : public TFGestionCorrespondances
{
    Q_OBJECT
public:
    TFGestionCorrespondancesTitres(); // on the data module's connection
    explicit TFGestionCorrespondancesTitres(pg::PgConnection &connection, QWidget *parent = nullptr);
};

class TFGestionCorrespondancesSupports : public TFGestionCorrespondances
{
    Q_OBJECT
public:
    TFGestionCorrespondancesSupports();
    explicit TFGestionCorrespondancesSupports(pg::PgConnection &connection, QWidget *parent = nullptr);
};

class TFCorrespondancesPays : public QWidget
{
    Q_OBJECT
public:
    TFCorrespondancesPays();
    explicit TFCorrespondancesPays(pg::PgConnection &connection, QWidget *parent = nullptr);
    ~TFCorrespondancesPays() override;

    TCorrespondancesPaysLogic &logic() { return *m_logic; }
    grid::DatasetGrid *vCorrespPays = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private:
    std::unique_ptr<TCorrespondancesPaysLogic> m_logic;
    bool m_placed = false;
};
