#pragma once
// The common frame of the sheet import windows: the file edit with its browse button, an optional
// check box, "Importer" and a progress bar. The import runs under the close and re-entrancy guard:
// closing the window mid-run stops the import at the next row (its transaction rolls back).

#include "imports/SheetImports.h"
#include "platform/ui/RunGuard.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

class TFSheetImportWindow : public QDialog
{
    Q_OBJECT
public:
    // fileCaption: the edit's label; dialogTitle / filters: the file dialog's (empty: none).
    TFSheetImportWindow(const QString &objectName, const QString &caption, const QString &fileCaption,
                        const QString &checkCaption, QWidget *parent = nullptr);

    void ImportClick();

    QLineEdit *EFile;
    QCheckBox *ckOption = nullptr; // when the window has a check box
    QPushButton *bImport;
    QProgressBar *pb;
    QLabel *lStatus;
    QString dialogTitle;
    QString dialogFilters;

protected:
    // The import itself; the messages after it are the window's.
    virtual void runImport(const QString &fileName) = 0;
    // The progress hook to give the import: moves the bar, processes messages, stops on a close.
    TSheetProgress progressHook();
    void closeEvent(QCloseEvent *event) override;

private:
    void browse();
    ui::TRunGuard *m_guard = new ui::TRunGuard(this);
};

// "Import de bénéficiaires/artistes/contrats"
class TFImportBeneficiaires : public TFSheetImportWindow
{
    Q_OBJECT
public:
    explicit TFImportBeneficiaires(QWidget *parent = nullptr);

protected:
    void runImport(const QString &fileName) override;
};

// "Import de titres"
class TFImportTitres : public TFSheetImportWindow
{
    Q_OBJECT
public:
    explicit TFImportTitres(QWidget *parent = nullptr);

protected:
    void runImport(const QString &fileName) override;
};

// "Import des Titres - SPPF"
class TFImportTitresSppf : public TFSheetImportWindow
{
    Q_OBJECT
public:
    explicit TFImportTitresSppf(QWidget *parent = nullptr);

protected:
    void runImport(const QString &fileName) override;
};

// "Import de provisions pour retours" (modal)
class TFImportProvisions : public TFSheetImportWindow
{
    Q_OBJECT
public:
    explicit TFImportProvisions(QWidget *parent = nullptr);

protected:
    void runImport(const QString &fileName) override;
};
