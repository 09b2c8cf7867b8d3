#include "platform/messages/Messages.h"

#include <gtest/gtest.h>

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
