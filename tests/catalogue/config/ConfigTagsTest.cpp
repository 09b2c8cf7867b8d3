// The configuration's tags page: drops link titles and releases once (a repeated drop adds nothing
// and raises nothing), a source with both ids links both, the refusals without a saved tag, the
// drag-over decision, the declaration export button and the window saving a pending tag.

#include "catalogue/ConfigTags.h"
#include "catalogue/FicheConfiguration.h"
#include "foundation/WindowRegistry.h"
#include "platform/grid/DatasetGrid.h"
#include "platform/grid/RecordWindow.h"
#include "platform/messages/Messages.h"

#include "tests/catalogue/config/ConfigDb.h"

#include <QAction>
#include <QListWidget>
#include <QMimeData>

#include <memory>

namespace {

// The tests run the tags page on one saved tag, three titles and one release. Rows built with
// dragged() go to dropMembers, and the result is read back from the frame's qTagLinks or from the
// taglinks table. SetUp leaves the frame unbuilt, so a test can first change the rows or start
// recording messages and then call openFrame. The last test goes through the whole TFConfiguration
// window instead.
class ConfigTags : public ConfigDbTest
{
protected:
    void SetUp() override
    {
        TARSEL_REQUIRE_DB();
        openConfigDb(QStringLiteral(R"(
            INSERT INTO titres (idtitre, nom) VALUES (1, 'Alpha'), (2, 'Bravo'), (3, 'Charlie');
            INSERT INTO supports (idsupport, nom) VALUES (10, 'Album');
            INSERT INTO tags (idtag, name) VALUES (1, 'SCPP 2025');
            SELECT fixsequence('titres'), fixsequence('supports'), fixsequence('tags');
        )"));
    }
    // Lists each link as type and name, such as "T:Alpha" for a title or "S:Album" for a release,
    // in the dataset's own order. The frame must be open.
    QStringList links()
    {
        QStringList out;
        for (int r = 0; r < frame->logic().qTagLinks.rowCount(); ++r)
            out << frame->logic().qTagLinks.value(r, QStringLiteral("assettype")).toString() + QLatin1Char(':') +
                       frame->logic().qTagLinks.value(r, QStringLiteral("assetname")).toString();
        return out;
    }
    void openFrame()
    {
        frame = std::make_unique<TfrmConfigTags>(*conn);
        frame->OpenFrame();
    }
    void TearDown() override
    {
        // The frame was built on *conn, so it goes before the base class takes down the data
        // module and the database.
        frame.reset();
        ConfigDbTest::TearDown();
    }
    std::unique_ptr<TfrmConfigTags> frame;
};

const QStringList titleColumns{QStringLiteral("idtitre"), QStringLiteral("nom")};

} // namespace

TEST_F(ConfigTags, RepeatedDropOfTitlesLinksEachOnceWithoutError)
{
    ui::ScopedRecordingMessages msgs;
    openFrame();
    const grid::GridDrop three = dragged(titleColumns, {{1, "Alpha"}, {2, "Bravo"}, {3, "Charlie"}});
    EXPECT_EQ(frame->logic().dropMembers(three), 3);
    EXPECT_EQ(links(), (QStringList{"T:Alpha", "T:Bravo", "T:Charlie"}));
    // The same rows again: the statements run, the server skips the existing links.
    EXPECT_EQ(frame->logic().dropMembers(three), 3);
    // dropMembers returned 3 again although nothing was added, so its result cannot serve as a
    // count of new links; the table has to be counted.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM taglinks WHERE idtag = 1")), 3);
    EXPECT_TRUE(msgs.rec.shown.isEmpty()) << msgs.rec.texts().join(QStringLiteral(" | ")).toStdString();
}

TEST_F(ConfigTags, SourceWithBothIdsLinksTheTitleAndTheRelease)
{
    ui::ScopedRecordingMessages msgs;
    openFrame();
    // A sales grid: each row names a title and its release; a row without a title links its release only.
    const grid::GridDrop sales = dragged({QStringLiteral("idvente"), QStringLiteral("idtitre"), QStringLiteral("idsupport")},
                                         {{100, 1, 10}, {101, QVariant(), 10}});
    // The first row gives a title and a release, the second a release only, which makes 3. Both
    // rows name release 10, so only two links exist afterwards.
    EXPECT_EQ(frame->logic().dropMembers(sales), 3);
    EXPECT_EQ(links(), (QStringList{"S:Album", "T:Alpha"}));
}

TEST_F(ConfigTags, DropWithoutASavedTagSaysSoAndLinksNothing)
{
    struct Case {
        const char *name;
        const char *fixture;
        bool typingNewTag;
        const char *message;
    } cases[] = {
        {"a new tag not yet saved", "SELECT 1", true, "Vous devez d'abord enregistrer le tag"},
        {"no tag at all", "DELETE FROM tags", false, "Vous devriez d'abord créer un tag..."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        conn->execRaw(QString::fromUtf8(c.fixture) + QStringLiteral(";"));
        ui::ScopedRecordingMessages msgs;
        openFrame();
        if (c.typingNewTag) {
            // The inserted row has a name but is not posted, so there is no saved tag a link could
            // refer to.
            frame->logic().qTags.insert();
            frame->logic().qTags.setValue(QStringLiteral("name"), QStringLiteral("Neuf"));
        }
        EXPECT_EQ(frame->logic().dropMembers(dragged(titleColumns, {{1, "Alpha"}})), 0);
        EXPECT_EQ(msgs.rec.texts(), QStringList{QString::fromUtf8(c.message)});
        EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM taglinks")), 0);
        // Dropping the frame here discards the unsaved tag and lets the next case load the table
        // afresh.
        frame.reset();
    }
}

TEST_F(ConfigTags, DragOverTakesOnlyGridsShowingTitleOrReleaseIds)
{
    openFrame();
    // "IdSupport" is accepted, so column names are compared without regard to case. A name column
    // alone is refused, as it holds no id to link.
    const struct {
        QStringList columns;
        bool taken;
    } cases[] = {
        {{QStringLiteral("idtitre"), QStringLiteral("nom")}, true},
        {{QStringLiteral("IdSupport")}, true},
        {{QStringLiteral("idcontrat"), QStringLiteral("numero")}, false},
        {{QStringLiteral("nom")}, false},
    };
    for (const auto &c : cases) {
        std::unique_ptr<QMimeData> mime(grid::gridRowsMimeData(dragged(c.columns, {QVariantList(c.columns.size(), 1)}), {}));
        EXPECT_EQ(frame->linksDrop->accepts(mime.get()), c.taken) << c.columns.join(',').toStdString();
    }
}

TEST_F(ConfigTags, ExportButtonOpensTheRegisteredDeclarationOnTheFocusedTag)
{
    ui::ScopedRecordingMessages msgs;
    openFrame();
    // The action is looked up by its object name, "nav" followed by the button's number; the
    // ASSERT guards the pointer used below.
    auto *button = frame->vTags->navigator()->findChild<QAction *>(QStringLiteral("nav%1").arg(frame->exportButton));
    ASSERT_TRUE(button);
    EXPECT_FALSE(button->isEnabled()); // no declaration window yet

    QVariantMap opened;
    RegisterWindow(configtagstexts::ExportWindow, [&opened](const QVariantMap &args) {
        opened = args;
        return QVariant();
    });
    // The button became enabled without the frame being reopened, so its state follows the window
    // registry.
    EXPECT_TRUE(button->isEnabled());
    frame->vTags->navigator()->clickButton(frame->exportButton);
    EXPECT_EQ(opened.value(QStringLiteral("idtag")).toInt(), 1);

    // A tag being typed has no id to export.
    opened.clear();
    frame->logic().qTags.insert();
    EXPECT_FALSE(button->isEnabled());
    // Calling the method directly shows that it checks for a saved tag itself and does not rely on
    // the disabled button.
    frame->exportDeclaration();
    EXPECT_TRUE(opened.isEmpty());
    // The registered handler refers to the local "opened", so it must not outlive the test.
    UnregisterWindow(configtagstexts::ExportWindow);
}

TEST_F(ConfigTags, ConfigurationWindowSavesAndAsksAboutAPendingTag)
{
    ui::ScopedRecordingMessages msgs;
    TFConfiguration w(*conn);
    w.setAttribute(Qt::WA_DeleteOnClose, false);
    auto *tags = w.findChild<TfrmConfigTags *>();
    ASSERT_TRUE(tags);
    // The tags page is shown first because the edit below needs its dataset open, which the next
    // line confirms.
    w.showPage(TFicheConfigurationLogic::pgTags);
    ASSERT_TRUE(tags->logic().qTags.isOpen());
    EXPECT_TRUE(w.NB->currentItem() && w.NB->currentItem()->text() == QStringLiteral("Tags"));

    tags->logic().qTags.setValue(QStringLiteral("name"), QStringLiteral("Renommé"));
    QStringList asked;
    // Of all the questions the window could ask on closing, only those whose pending() is true
    // count. One edited tag must give exactly one.
    for (const dataset::CloseQuestion &q : w.logic().closeQuestions())
        if (q.pending())
            asked << q.question;
    EXPECT_EQ(asked, QStringList{configtagstexts::Ask_SaveTag});

    // The edit was never posted by the test, so finding the new name in the table proves that the
    // window's Save reaches the tags page.
    ASSERT_TRUE(w.logic().Save());
    EXPECT_EQ(conn->selectValue(QStringLiteral("SELECT name FROM tags WHERE idtag = 1")).toString(), QStringLiteral("Renommé"));
    w.logic().CancelAll();
}
