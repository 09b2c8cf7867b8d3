// The configuration window on the grid framework: its navigation, the masked mail password that is
// never read back into the editor, and Valider writing a typed password enciphered.

#include "catalogue/FicheConfiguration.h"
#include "foundation/Cipher.h"
#include "foundation/InstallSettings.h"
#include "platform/grid/DatasetGrid.h"
#include "platform/messages/Messages.h"

#include "tests/catalogue/records/SchemaDb.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>

namespace {

class ConfigWindow : public SchemaDbTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(iniDir.isValid());
        QFile f(iniDir.path() + QStringLiteral("/tarsel.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[cipher]\npassphrase=Tarsel.Brell-cle-de-chiffre.7\n");
        f.close();
        SetInstallSettingsFile(f.fileName());
        TARSEL_REQUIRE_DB();
        openSchemaDb(QStringLiteral("INSERT INTO societes (idsociete, nom, smtppassword) VALUES (1, 'Alpha', '%1');"
                                    "SELECT fixsequence('societes');")
                         .arg(EncipherText(QStringLiteral("ancien"))));
    }
    void TearDown() override
    {
        SchemaDbTest::TearDown();
        SetInstallSettingsFile(QString());
    }
    QTemporaryDir iniDir;
};

} // namespace

TEST_F(ConfigWindow, NavigationShowsThePageOfTheItem)
{
    ui::ScopedRecordingMessages msgs;
    TFConfiguration w(*conn);
    w.setAttribute(Qt::WA_DeleteOnClose, false);
    ASSERT_GE(w.NB->count(), 9);
    EXPECT_EQ(w.NB->item(0)->text(), QStringLiteral("Général"));
    for (int row = 0; row < w.NB->count(); ++row) {
        w.NB->setCurrentRow(row);
        const auto *box = w.lgPageControl->currentWidget();
        ASSERT_TRUE(box);
        EXPECT_EQ(box->property("title").toString(), w.NB->item(row)->text());
    }
    EXPECT_TRUE(w.logic().TCategPrix.isOpen()); // opened on first display of its page
}

// The stored password never reaches the editor; a typed one is stored enciphered by Valider.
TEST_F(ConfigWindow, MailPasswordIsMaskedAndWrittenOnlyWhenTyped)
{
    ui::ScopedRecordingMessages msgs;
    auto *w = new TFConfiguration(*conn);
    w->showPage(TFicheConfigurationLogic::pgSocietes);
    EXPECT_EQ(w->smtpPassword->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(w->smtpPassword->text().isEmpty());
    EXPECT_FALSE(w->smtpPassword->placeholderText().isEmpty());
    w->smtpPassword->setText(QStringLiteral("nouveau"));
    Q_EMIT w->smtpPassword->textEdited(QStringLiteral("nouveau"));
    w->BOk->click();
    QApplication::processEvents();
    const QString stored = conn->selectValue(QStringLiteral("SELECT smtppassword FROM societes WHERE idsociete = 1")).toString();
    EXPECT_EQ(DecipherText(stored), QStringLiteral("nouveau"));
    EXPECT_TRUE(msgs.rec.shown.isEmpty()) << msgs.rec.texts().join(QStringLiteral(" | ")).toStdString();
}

// The companies' post button writes as Valider does: a legacy clear password is enciphered with its company.
TEST_F(ConfigWindow, PostButtonEnciphersALegacyClearPassword)
{
    ui::ScopedRecordingMessages msgs;
    conn->exec(QStringLiteral("UPDATE societes SET smtppassword = 'clair' WHERE idsociete = 1"));
    TFConfiguration w(*conn);
    w.setAttribute(Qt::WA_DeleteOnClose, false);
    w.logic().qSOC.setValue(QStringLiteral("ville"), QStringLiteral("Nantes"));
    w.vSocietes->navigator()->clickButton(grid::nbPost);
    const QString stored = conn->selectValue(QStringLiteral("SELECT smtppassword FROM societes WHERE idsociete = 1")).toString();
    EXPECT_NE(stored, QStringLiteral("clair"));
    EXPECT_EQ(DecipherText(stored), QStringLiteral("clair"));
    EXPECT_TRUE(msgs.rec.shown.isEmpty()) << msgs.rec.texts().join(QStringLiteral(" | ")).toStdString();
}
