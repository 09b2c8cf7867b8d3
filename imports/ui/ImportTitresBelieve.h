#pragma once
// TFImportTitresBelieve: the catalogue import window ("Import des Titres (Believe+IDOL+Universal)").
// The run (imports/CatalogueImport.h) happens on the interface thread through the data module's
// connection, processing messages at each progress step so that "Interrompre" can be pressed.

#include "imports/CatalogueImport.h"
#include "platform/ui/RunGuard.h"

#include <QWidget>

#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class TCodeRegistry;

class TFImportTitresBelieve : public QWidget
{
    Q_OBJECT
public:
    explicit TFImportTitresBelieve(QWidget *parent = nullptr);
    ~TFImportTitresBelieve() override;

    void BImportClick();
    void bInterruptClick();
    void eFileNamePropertiesButtonClick();

    QLineEdit *eFileName;
    QComboBox *cbTypeImport;
    QCheckBox *ckUpdate;
    QPushButton *BImport;
    QProgressBar *pb;
    QLabel *LCount;
    QPushButton *bInterrupt;
    QPlainTextEdit *mLog;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    std::unique_ptr<TCodeRegistry> m_codes;
    std::unique_ptr<TCatalogueImport> m_run;
    ui::TRunGuard *m_guard = new ui::TRunGuard(this);
};
