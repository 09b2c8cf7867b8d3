#pragma once
// The identify dialogs of the manual matching of a sales import: the user picks the release
// (TFAskIdentifieSupport) or the title (TFAskIdentifieTitre) that a group of sales lines stands for,
// asks for a new one, skips the group or stops. Results (ui::ModalResult): mrOk the focused row is the
// one (read it with focusedKey()), mrYes create, mrIgnore skip, mrAbort stop (also Escape); closing
// the window gives mrCancel.
//
// Ok is offered only while the grid shows a focused row, and the key is read from that row: a filter
// that keeps no row never makes the lines point at a release the user did not see.

#include <QDialog>
#include <QString>

#include <functional>
#include <memory>

class QAction;
class QLabel;
class QLineEdit;
class QPushButton;
class TCodes;
namespace grid {
class TGrid;
}
namespace pg {
class PgConnection;
}


// The code list registered for the chosen release: "UPC:<ean>" when there is one, then
// "<type>:<code>" when both are given.
QString IdentifyReleaseCodeList(const QString &ean, const QString &codeType, const QString &code);

// "Ok + Documenter": fills the release's empty ref (from the code when its type is exactly "REF"),
// codeean, nom and interprete from the line; a field that holds a value is never overwritten.
void DocumentRelease(pg::PgConnection &conn, int idsupport, const QString &codeType, const QString &code,
                     const QString &ean, const QString &titre, const QString &artistes);

class TFAskIdentifieBase : public QDialog
{
    Q_OBJECT
public:
    // The key of the grid's focused data row, -1 when no row is shown focused.
    int focusedKey() const;
    grid::TGrid *grid() const { return m_grid; }
    // Runs the list query and shows its rows (the caller opens it before showing the dialog).
    void OpenList();
    void done(int result) override; // stores the size and position first

protected:
    TFAskIdentifieBase(QWidget *owner, pg::PgConnection &conn, const QString &keyColumn);
    void keyPressEvent(QKeyEvent *e) override; // Escape: mrAbort
    void reject() override;                    // the window's frame: mrCancel
    // Size and position kept per user under the form's name.
    void showEvent(QShowEvent *e) override;
    virtual QString listSql() const = 0;
    virtual void setupColumns() = 0;
    void filterOnEquality(const QString &column, const QString &value);
    void updateAcceptButtons();
    void showErrorOf(const std::function<void()> &fn, bool &ok);

    pg::PgConnection &m_conn;
    QString m_keyColumn;
    grid::TGrid *m_grid = nullptr;
    QList<QPushButton *> m_acceptButtons;
    bool m_placed = false;
};

class TFAskIdentifieSupport : public TFAskIdentifieBase
{
    Q_OBJECT
public:
    // codes: the registry the matching uses (its caches stay right); null: one of the dialog's own.
    TFAskIdentifieSupport(QWidget *AOwner, int AIdImport, pg::PgConnection &conn, TCodes *codes = nullptr);
    ~TFAskIdentifieSupport() override;

    QLineEdit *ETitre, *EArtistes, *ELabel, *EEAN, *ECodeType, *ECode, *ENumLigne;
    QPushButton *BOk, *bFillData, *BCreerSupport, *BSkip, *cxButton2, *cxButton1;
    int Resultat = -1;
    QString Sig;
    int idimport = 0;

protected:
    QString listSql() const override;
    void setupColumns() override;

private:
    void accept(bool document);
    std::unique_ptr<TCodes> m_ownCodes;
    TCodes *m_codes;
};

class TFAskIdentifieTitre : public TFAskIdentifieBase
{
    Q_OBJECT
public:
    TFAskIdentifieTitre(QWidget *AOwner, pg::PgConnection &conn);

    QLabel *LTitre, *LArtistes, *LRelease, *lLabel, *LISRC, *LUpc, *LCodeType, *LNumLigne;
    QLineEdit *Ecode;
    QAction *EcodeButton; // the code's button, shown by the caller for "SCLOUDID" codes
    QPushButton *BOk, *BCreerTitre, *BSkip, *cxButton2, *BISRC;

protected:
    QString listSql() const override;
    void setupColumns() override;
};
