#pragma once
// Small modal dialogs that other windows reuse: a date prompt, an amount prompt and a message box
// that understands the formatted-label markup ([B], [I], [U], [S], [COLOR=..], [URL=..]).
//
//     TFAskDate dlg(this);
//     dlg.setWindowTitle(...); dlg.l1->setText(...); dlg.EDate->setValue(current);
//     if (dlg.exec() == QDialog::Accepted) use(dlg.EDate->value());   // closing by the frame: cancel

#include "platform/text/Currency.h"
#include "platform/ui/NullableDateEdit.h"

#include <QDate>
#include <QDateEdit>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using ui::TNullableDateEdit;

// An amount edit (four decimals at most, "," or "." as decimal mark); an empty edit reads 0.
class TCurrencyEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit TCurrencyEdit(QWidget *parent = nullptr);
    TCurrency value() const;
    void setValue(TCurrency amount);
    // The text is an amount (or empty).
    bool hasValidValue() const;
};

class TFAskDate : public QDialog
{
    Q_OBJECT
public:
    explicit TFAskDate(QWidget *owner = nullptr);
    QLabel *l1;
    TNullableDateEdit *EDate;
    QPushButton *bValidate;
};

class TFAskAmount : public QDialog
{
    Q_OBJECT
public:
    explicit TFAskAmount(QWidget *owner = nullptr);
    QLabel *l1;
    TCurrencyEdit *EMontant;
    QPushButton *bValidate;
};

class TFBrellShowMessage : public QDialog
{
    Q_OBJECT
public:
    explicit TFBrellShowMessage(QWidget *owner = nullptr);
    QLabel *Label1;   // rich text, links open in the desktop's handler
    QPushButton *BOk;
};

// The formatted-label markup turned into Qt rich text (other text is escaped, line breaks kept).
QString FormattedMarkupToHtml(const QString &text);

// Shows text (formatted-label markup) in TFBrellShowMessage, captioned like the main window.
void ShowFormattedMessage(const QString &text);
