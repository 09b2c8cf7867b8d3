/*
 * Drives the date prompt, the amount prompt and the formatted message box through real Qt events
 * and checks what a caller reads back from them. exec() blocks in its own event loop, so the tests
 * queue an action with whenModal beforehand, and that action runs inside the loop and ends it. Key
 * presses are sent straight to the edit fields. The markup conversion is checked apart, as a plain
 * string function.
 */
#include "foundation/AskDialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QKeyEvent>
#include <QTimer>

namespace {

// sendEvent delivers synchronously, so the widget has already handled the press when this returns.
void key(QWidget *w, int k, const QString &text = QString())
{
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, text);
    QApplication::sendEvent(w, &press);
}

void typeText(QWidget *w, const QString &text)
{
    // Digits get their real key code (Key_0 + 7 is Key_7); other characters go as Key_unknown and
    // count only through their text.
    for (QChar c : text)
        key(w, c.isDigit() ? Qt::Key_0 + c.digitValue() : Qt::Key_unknown, QString(c));
}

// Runs action on the modal dialog once it is shown.
void whenModal(std::function<void(QWidget *)> action)
{
    // The zero delay timer fires only when an event loop runs, so this has to be called before
    // exec(), whose loop then runs the action.
    QTimer::singleShot(0, [action] {
        QWidget *w = QApplication::activeModalWidget();
        ASSERT_NE(w, nullptr);
        action(w);
    });
}

TEST(AskDialogs, DatePromptValidatedOrClosed)
{
    TFAskDate dlg;
    EXPECT_EQ(dlg.windowTitle(), u"Date input"_qs);
    EXPECT_EQ(dlg.bValidate->text(), u"Validate"_qs);
    EXPECT_TRUE(dlg.bValidate->isDefault());
    EXPECT_FALSE(dlg.EDate->value().isValid());   // empty at start
    dlg.l1->setText(u"Nouvelle date de vente"_qs);
    dlg.EDate->setValue(QDate(2024, 6, 30));
    whenModal([](QWidget *w) { static_cast<TFAskDate *>(w)->bValidate->click(); });
    EXPECT_EQ(dlg.exec(), QDialog::Accepted);
    EXPECT_EQ(dlg.EDate->value(), QDate(2024, 6, 30));

    // Closing rejects the dialog, so exec() returns a code other than Accepted; the same dialog
    // object is opened a second time here.
    whenModal([](QWidget *w) { w->close(); });   // the window's close button
    EXPECT_NE(dlg.exec(), QDialog::Accepted);

    // validated while empty: the caller gets an empty date
    dlg.EDate->setValue(QDate(2024, 1, 1));
    key(dlg.EDate, Qt::Key_Delete);
    EXPECT_FALSE(dlg.EDate->value().isValid());
}

TEST(AskDialogs, AmountPrompt)
{
    TFAskAmount dlg;
    EXPECT_EQ(dlg.windowTitle(), u"Amount input"_qs);
    // Raw amounts count ten-thousandths: 1234,5678 is 12345678, and -25000 is written back as -2,5
    // with no trailing zeros.
    dlg.EMontant->setText(u"1234,5678"_qs);
    EXPECT_EQ(dlg.EMontant->value(), TCurrency::fromRaw(12345678));
    dlg.EMontant->setValue(TCurrency::fromRaw(-25000));
    EXPECT_EQ(dlg.EMontant->text(), u"-2,5"_qs);
    whenModal([](QWidget *w) { static_cast<TFAskAmount *>(w)->bValidate->click(); });
    EXPECT_EQ(dlg.exec(), QDialog::Accepted);
    EXPECT_EQ(dlg.EMontant->value(), TCurrency::fromRaw(-25000));

    // text the validator refuses never reaches the value
    dlg.EMontant->clear();
    // Sent key by key because setText does not go through the validator: the "a" is dropped, and
    // the point is accepted like the comma.
    typeText(dlg.EMontant, u"12a.3"_qs);
    EXPECT_EQ(dlg.EMontant->text(), u"12.3"_qs);
    EXPECT_EQ(dlg.EMontant->value(), TCurrency::fromRaw(123000));
    dlg.EMontant->setText(u"-"_qs);   // half-typed: cannot be validated as 0
    EXPECT_FALSE(dlg.bValidate->isEnabled());
}

TEST(AskDialogs, FormattedMarkup)
{
    EXPECT_EQ(FormattedMarkupToHtml(u"[B]Gras[/B] & [COLOR=Red]rouge[/COLOR]\nfin"_qs),
              u"<b>Gras</b> &amp; <span style=\"color:Red\">rouge</span><br>fin"_qs);
    EXPECT_EQ(FormattedMarkupToHtml(u"Voir [URL=https://tarsel.example/aide]l'aide[/URL] <x>"_qs),
              u"Voir <a href=\"https://tarsel.example/aide\">l'aide</a> &lt;x&gt;"_qs);
}

TEST(AskDialogs, FormattedMessageShowsLinkWithMainWindowCaption)
{
    QMainWindow main;
    main.setWindowTitle(u"Tarsel 8.013"_qs);
    main.show();
    QString caption, html;
    bool links = false;
    // The locals can be captured by reference because ShowFormattedMessage does not return before
    // the click on BOk.
    whenModal([&](QWidget *w) {
        auto *m = qobject_cast<TFBrellShowMessage *>(w);
        ASSERT_NE(m, nullptr);
        caption = m->windowTitle();
        html = m->Label1->text();
        links = m->Label1->openExternalLinks();
        m->BOk->click();
    });
    ShowFormattedMessage(u"Mise à jour : [URL=https://tarsel.example/]site[/URL]"_qs);
    EXPECT_EQ(caption, u"Tarsel 8.013"_qs);
    EXPECT_TRUE(html.contains(u"<a href=\"https://tarsel.example/\">site</a>"_qs));
    EXPECT_TRUE(links);
}

} // namespace
