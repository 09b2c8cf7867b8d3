/*
 * Builds three small dialogs in code and turns bracket markup into the HTML that one of them
 * displays. The two prompts share helpers for label, button and layout; their caller sets the
 * label text, runs exec() and reads the edit after acceptance. The amount prompt asks its edit
 * after each change whether the text can be read, and enables its button accordingly.
 */
#include "foundation/AskDialogs.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMainWindow>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QVBoxLayout>

namespace {

QLabel *promptLabel(QWidget *parent)
{
    auto *l = new QLabel(parent);
    l->setObjectName(QStringLiteral("l1"));
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(true);
    // Without this a QLabel does not paint its background, and the Window colour set below would
    // not show.
    l->setAutoFillBackground(true);
    QPalette p = l->palette();
    p.setColor(QPalette::Window, QColor(0xDD, 0xEE, 0xFF)); // light blue
    l->setPalette(p);
    l->setMargin(8);
    return l;
}

QPushButton *validateButton(QDialog *dlg)
{
    auto *b = new QPushButton(QStringLiteral("Validate"), dlg);
    b->setObjectName(QStringLiteral("bValidate"));
    // As the default button it also reacts to Enter in the edit, which then accepts the dialog.
    b->setDefault(true);
    QObject::connect(b, &QPushButton::clicked, dlg, &QDialog::accept);
    return b;
}

void promptLayout(QDialog *dlg, QLabel *label, QWidget *edit, QPushButton *button)
{
    // Constructing the layout with dlg installs it there. The row for the button needs no parent,
    // since addLayout hands it to v.
    auto *v = new QVBoxLayout(dlg);
    v->addWidget(label);
    v->addWidget(edit);
    auto *h = new QHBoxLayout;
    h->addStretch();
    h->addWidget(button);
    v->addLayout(h);
    dlg->resize(320, dlg->sizeHint().height());
}

} // namespace

TCurrencyEdit::TCurrencyEdit(QWidget *parent) : QLineEdit(parent)
{
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Up to 14 digits and 4 decimals, such as "-12,5". The pattern also matches a lone "-" or ",",
    // so passing the validator does not prove that the text is an amount; hasValidValue asks the
    // parser for that.
    setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("^\\s*-?\\d{0,14}([.,]\\d{0,4})?\\s*$")), this));
}

bool TCurrencyEdit::hasValidValue() const
{
    // Blank text counts as valid because value() reads it as the default amount.
    return text().trimmed().isEmpty() || TCurrency::fromString(text()).has_value();
}

TCurrency TCurrencyEdit::value() const
{
    // Unreadable text gives the same result as an empty edit. Call hasValidValue first where the
    // difference matters.
    return TCurrency::fromString(text()).value_or(TCurrency());
}

void TCurrencyEdit::setValue(TCurrency amount)
{
    // The edit shows a decimal comma, so "12.5" appears as "12,5". setText emits textChanged,
    // which makes the amount prompt check its button again.
    QString s = amount.toString();
    s.replace(u'.', u',');
    setText(s);
}

TFAskDate::TFAskDate(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("FAskDate"));
    setWindowTitle(QStringLiteral("Date input"));
    l1 = promptLabel(this);
    EDate = new TNullableDateEdit(this);
    EDate->setObjectName(QStringLiteral("EDate"));
    bValidate = validateButton(this);
    promptLayout(this, l1, EDate, bValidate);
}

TFAskAmount::TFAskAmount(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("FAskAmount"));
    setWindowTitle(QStringLiteral("Amount input"));
    l1 = promptLabel(this);
    EMontant = new TCurrencyEdit(this);
    EMontant->setObjectName(QStringLiteral("EMontant"));
    bValidate = validateButton(this);
    promptLayout(this, l1, EMontant, bValidate);
    // an amount that cannot be read must not be taken for 0
    connect(EMontant, &QLineEdit::textChanged, this, [this] { bValidate->setEnabled(EMontant->hasValidValue()); });
}

TFBrellShowMessage::TFBrellShowMessage(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("FBrellShowMessage"));
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setWordWrap(true);
    // The text is always read as HTML, so plain text has to be escaped before it is set here.
    Label1->setTextFormat(Qt::RichText);
    Label1->setOpenExternalLinks(true);
    Label1->setTextInteractionFlags(Qt::TextBrowserInteraction);
    BOk = new QPushButton(QStringLiteral("Ok"), this);
    BOk->setObjectName(QStringLiteral("BOk"));
    BOk->setDefault(true);
    connect(BOk, &QPushButton::clicked, this, &QDialog::accept);
    auto *v = new QVBoxLayout(this);
    v->addWidget(Label1, 1);
    auto *h = new QHBoxLayout;
    h->addStretch();
    h->addWidget(BOk);
    h->addStretch();
    v->addLayout(h);
}

QString FormattedMarkupToHtml(const QString &text)
{
    // Escaping comes first so that the tags added by the rules survive. Square brackets are
    // untouched by it: "[B]a<b[/B]" becomes "[B]a&lt;b[/B]", then "<b>a&lt;b</b>".
    QString html = text.toHtmlEscaped();
    const struct { const char *pattern, *replacement; } rules[] = {
        {"\\[B\\]", "<b>"}, {"\\[/B\\]", "</b>"}, {"\\[I\\]", "<i>"}, {"\\[/I\\]", "</i>"},
        {"\\[U\\]", "<u>"}, {"\\[/U\\]", "</u>"}, {"\\[S\\]", "<s>"}, {"\\[/S\\]", "</s>"},
        {"\\[COLOR=([#A-Za-z0-9]+)\\]", "<span style=\"color:\\1\">"},
        {"\\[/COLOR\\]", "</span>"},
        {"\\[URL=([^\\]\"<>]+)\\]", "<a href=\"\\1\">"},
        {"\\[/URL\\]", "</a>"},
    };
    // Each tag is replaced on its own, in either case and without checking that it has a partner.
    for (const auto &r : rules)
        html.replace(QRegularExpression(QString::fromLatin1(r.pattern), QRegularExpression::CaseInsensitiveOption),
                     QString::fromLatin1(r.replacement));
    // The pair goes first; replacing "\n" first would leave a stray "\r" before each break.
    html.replace(QLatin1String("\r\n"), QLatin1String("<br>"));
    html.replace(QLatin1String("\n"), QLatin1String("<br>"));
    return html;
}

void ShowFormattedMessage(const QString &text)
{
    QString caption = QGuiApplication::applicationDisplayName();
    // The first main window with a title supplies the caption. Without one the application's
    // display name stays.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMainWindow *>(w) && !w->windowTitle().isEmpty()) {
            caption = w->windowTitle();
            break;
        }
    }
    TFBrellShowMessage dlg;
    dlg.setWindowTitle(caption);
    dlg.Label1->setText(FormattedMarkupToHtml(text));
    dlg.exec();
}
