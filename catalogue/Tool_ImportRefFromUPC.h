#pragma once
// TFTool_ImportRefFromUPC: the dialog "Importer des références depuis des UPC" over
// TImportRefFromUPC, with its file choice (kept between uses), a progress bar and the run's log.

#include <QDialog>

class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
namespace pg {
class PgConnection;
}

class TFTool_ImportRefFromUPC : public QDialog
{
    Q_OBJECT
public:
    explicit TFTool_ImportRefFromUPC(QWidget *parent = nullptr); // on the data module's connection
    TFTool_ImportRefFromUPC(pg::PgConnection &connection, QWidget *parent);
    ~TFTool_ImportRefFromUPC() override;

    void bGoClick(); // "Associer"

    QLineEdit *eFileName = nullptr;
    QProgressBar *pb = nullptr;
    QPushButton *bGo = nullptr;
    QPlainTextEdit *m1 = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void chooseFile();
    QString storeKey() const;
    pg::PgConnection &m_conn;
    bool m_placed = false;
};
