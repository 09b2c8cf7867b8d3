#pragma once
// TFConfiguration: the configuration window (caption "Configuration"), a navigation list beside
// the stacked pages over the logic of FicheConfigurationLogic.h. Freed when it closes.

#include "catalogue/FicheConfigurationLogic.h"

#include <QMap>
#include <QSet>
#include <QWidget>

#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedWidget;
namespace grid {
class DatasetGrid;
class LookupList;
class PropertyEditor;
}

class TFConfiguration : public QWidget
{
    Q_OBJECT
public:
    TFConfiguration(); // on the data module's connection, as the main window opens it
    explicit TFConfiguration(pg::PgConnection &connection, QWidget *parent = nullptr);
    ~TFConfiguration() override;

    TFicheConfigurationLogic &logic() { return *m_logic; }

    // Shows a page by its index (the navigation item's tag) and opens its datasets.
    void showPage(int page);

    QListWidget *NB = nullptr;
    QStackedWidget *lgPageControl = nullptr;
    QComboBox *cbVersions = nullptr;
    QLineEdit *smtpPassword = nullptr;
    QLineEdit *EUserDir = nullptr, *EMantisToken = nullptr;
    QLineEdit *EEMail = nullptr, *EPassword = nullptr;
    QMap<QString, QLineEdit *> vOverloads; // by setting token
    QLabel *imgtop = nullptr, *imgbottom = nullptr;
    QPushButton *BOk = nullptr, *BAnnuler = nullptr;
    grid::PropertyEditor *vgGeneral = nullptr, *vgDecomptes = nullptr, *vgSocietes = nullptr;
    grid::DatasetGrid *vSocietes = nullptr, *vTypesSupports = nullptr, *vDistributeurs = nullptr,
                      *vCategoriesSupports = nullptr, *vGroupesDePays = nullptr, *vPaysInGDP = nullptr,
                      *VCategoriesDePrix = nullptr, *vTranslations = nullptr, *vCurrencies = nullptr,
                      *vPays = nullptr, *vPermissions = nullptr, *vTypesDistributeurs = nullptr, *vLabels = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void build();
    QWidget *page(QWidget *content, const QString &caption);
    QWidget *buildGeneral();
    QWidget *buildSocietes();
    QWidget *buildDecomptes();
    QWidget *buildTypesDistributeurs();
    QWidget *buildTaskScheduler();
    QWidget *buildLunet();
    QWidget *companyPictures();
    QWidget *companyTemplates();
    void companyChanged();
    void showPictures();
    void choosePicture(const QString &column);
    void chooseAttachment(const QString &column);

    std::unique_ptr<TFicheConfigurationLogic> m_logic;
    pg::PgConnection &m_conn;
    QMap<int, QWidget *> m_pageWidgets;
    QSet<int> m_fitted; // pages whose grids have had their columns fitted to their rows
    std::shared_ptr<grid::LookupList> m_paysList, m_usersList;
    bool m_closing = false;
    bool m_placed = false;
};
