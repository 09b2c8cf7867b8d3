#pragma once
// TFBulkImporter ("Bulk importer"): a developer's tool that shows the first lines of a workbook or
// delimited file in a grid, turns the header line into identifiers and posts each later line to its
// host as one JSON object. It knows nothing of the database: the host's three callbacks do the rest.

#include "importer/BulkImport.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QTableWidget;

class TFBulkImporter : public QDialog
{
    Q_OBJECT
public:
    explicit TFBulkImporter(QWidget *parent = nullptr);
    ~TFBulkImporter() override;

    // Keeps the callbacks and shows the window modally; returns when the user closes it.
    void DoImport(const TBulkCallbacks &callbacks);
    // The same with a host object offering BulkImportBegin, BulkImportRow and BulkImportEnd.
    void DoImport(QObject *host);
    static TBulkCallbacks hostCallbacks(QObject *host, QObject *sender);

    void LoadBulkGrid();
    void bImportClick();
    void bMakeHeadersUniqueClick();
    void copyCell();
    void copyDefinition();
    // The type an extension gives: "XLS" for .xls and .xlsx (any case), "CSV" otherwise.
    static QString typeForFile(const QString &fileName);

    QLineEdit *EFilename;
    QLineEdit *EMaxLine;
    QComboBox *EType;
    QCheckBox *cbUnQuote;
    QLineEdit *EDelim;
    QComboBox *EXlsTab;
    QSpinBox *EHeaderH;
    QLineEdit *EGiveupAfter;
    QLabel *LStatus;
    QTableWidget *GOriginal;

protected:
    void showEvent(QShowEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void done(int r) override;

private:
    void fillGrid();
    void browse();
    void saveSettings();

    TBulkCallbacks m_callbacks; // cbStart, cbPost, cbStop
    TBulkGrid m_grid;
    bool m_running = false;
};
