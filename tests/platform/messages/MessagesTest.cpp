#include "platform/messages/Messages.h"
#include "platform/ui/WidgetMessages.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

// The recording fake is what every headless test relies on: it must record and answer in order.
TEST(RecordingMessages, RecordsAndAnswersInOrder)
{
    ui::ScopedRecordingMessages m;
    m.rec.answers = {ui::mrNo};
    EXPECT_FALSE(ui::Confirm(QStringLiteral("Supprimer ?")));
    EXPECT_TRUE(ui::Confirm(QStringLiteral("Encore ?"))); // queue empty: Yes for a Yes/No question
    ui::ShowError(QStringLiteral("Erreur"));
    EXPECT_EQ(m.rec.texts(), (QStringList{"Supprimer ?", "Encore ?", "Erreur"}));
    EXPECT_EQ(m.rec.shown.last().type, ui::MsgType::Error);
}

// With nothing installed (the command-line tools, an unattended run) no message may wait for a window
// that never comes: the text goes to the error output and the question takes its default button.
TEST(DefaultMessages, WithoutWindowWriteToErrorOutputAndTakeTheDefault)
{
    ui::IMessages *installed = ui::setMessages(nullptr);
    EXPECT_EQ(dynamic_cast<ui::WidgetMessages *>(&ui::messages()), nullptr);
    ::testing::internal::CaptureStderr();
    const int r = ui::MessageDlg(QStringLiteral("Fichier illisible"), ui::MsgType::Error, ui::mbOKCancel,
                                 QStringLiteral("Import"));
    QString value = QStringLiteral("avant");
    const bool entered = ui::messages().inputQuery(QStringLiteral("Connexion"), QStringLiteral("Mot de passe"), value, true);
    const std::string err = ::testing::internal::GetCapturedStderr();
    ui::setMessages(installed);
    EXPECT_EQ(r, ui::mrOk);
    EXPECT_FALSE(entered) << "a prompt without a window is cancelled";
    EXPECT_EQ(value, u"avant"_qs);
    EXPECT_EQ(err, "Import: Fichier illisible\nMot de passe\n");
}

TEST(DefaultMessages, DefaultAnswerIsTheBoxsDefaultButton)
{
    const struct { int buttons; int answer; } cases[] = {
        {ui::mbOK, ui::mrOk},
        {ui::mbOKCancel, ui::mrOk},
        {ui::mbYesNo, ui::mrYes},
        {ui::mbYesNoCancel, ui::mrYes},
        {ui::mbAbort | ui::mbRetry | ui::mbIgnore, ui::mrRetry},
        {ui::mbNo | ui::mbCancel, ui::mrNo},
        {ui::mbCancel, ui::mrCancel},
        {0, ui::mrOk},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ui::DefaultAnswer(c.buttons), c.answer) << "buttons " << c.buttons;
}

// What the program installs: a real box with the caption and buttons asked, answering the one clicked.
TEST(WidgetMessages, ShowsTheBoxAndReturnsTheButtonClicked)
{
    ui::IMessages *previous = ui::setMessages(&ui::widgetMessages());
    QString caption;
    QStringList buttons;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        poll.stop();
        caption = box->windowTitle();
        for (QAbstractButton *b : box->buttons())
            buttons << QString::number(box->standardButton(b), 16);
        box->button(QMessageBox::No)->click();
    });
    poll.start();
    const int r = ui::MessageDlg(QStringLiteral("Remplacer ?"), ui::MsgType::Confirmation, ui::mbYesNoCancel,
                                 QStringLiteral("Filtres"));
    ui::setMessages(previous);
    EXPECT_EQ(r, ui::mrNo);
    EXPECT_EQ(caption, u"Filtres"_qs);
    EXPECT_EQ(buttons.size(), 3);
}
