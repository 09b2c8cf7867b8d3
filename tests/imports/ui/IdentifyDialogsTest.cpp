// The matching window's ask mode through the real identify dialogs: what the dialog is shown for a
// group, where its list settles, and what its buttons make of the group's lines.

#include "app/MatchIdentify.h"
#include "catalogue/AskIdentifie.h"
#include "foundation/Codes.h"
#include "platform/grid/Grid.h"
#include "platform/messages/Messages.h"
#include "tests/imports/match/MatchFixture.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <functional>

namespace {

using matchtest::MatchDbTest;

// Answers each identify dialog of type D as it is shown, with the next of answers; counts the dialogs.
template <class D>
class Answerer
{
public:
    explicit Answerer(QList<std::function<void(D &)>> answers) : m_answers(std::move(answers))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto *d = qobject_cast<D *>(QApplication::activeModalWidget());
            if (!d || !d->isVisible() || m_answers.isEmpty())
                return;
            ++asked;
            m_answers.takeFirst()(*d);
        });
        m_timer.start(5);
    }
    int asked = 0;

private:
    QList<std::function<void(D &)>> m_answers;
    QTimer m_timer;
};

class IdentifyDialogsTest : public MatchDbTest
{
protected:
    QString NameOf(const QString &table, const QString &key, int id)
    {
        return Value(QStringLiteral("SELECT nom FROM %1 WHERE %2 = %3").arg(table, key).arg(id));
    }
};

// Ok on the row the list settled on gives the group's lines that release and its code row; the dialog
// is filled from the group, and its list settles on the closest name (a character that leads nowhere
// is refused, the next one still counts).
TEST_F(IdentifyDialogsTest, ReleaseAcceptedInTheDialogMatchesTheGroup)
{
    TARSEL_REQUIRE_DB();
    ui::ScopedRecordingMessages msgs;
    conn->execRaw(QStringLiteral("INSERT INTO supports (idsupport, nom) VALUES (101, 'Album A'), (102, 'Album Bc'), "
                                 "(103, 'Album Bd'), (104, 'Zeta');"));
    const int imp = Import();
    Line(imp, {{"releasetitle", "Album Bxd"}, {"releaseartists", "Art"}, {"label", "L1"}, {"upc", "3760000000001"},
               {"rcode1type", "REF"}, {"rcode1", "CAT-1"}});
    Line(imp, {{"releasetitle", "Album Bxd"}, {"releaseartists", "Art"}, {"label", "L1"}, {"upc", "3760000000001"},
               {"rcode1type", "REF"}, {"rcode1", "CAT-1"}});
    TCodes codes(*conn);
    TFMatchSales w(*conn, codes, imp, IdentifyDialogsFactory(*conn, codes, imp));
    w.setAttribute(Qt::WA_DeleteOnClose, false);
    w.show();
    ASSERT_TRUE(w.bManualReleases->isEnabled());
    ASSERT_TRUE(w.bManualTitles->isEnabled());

    QStringList shown;
    int focused = -1;
    Answerer<TFAskIdentifieSupport> answer({[&](TFAskIdentifieSupport &d) {
        shown = {d.ENumLigne->text(), d.ETitre->text(), d.EArtistes->text(), d.ELabel->text(), d.ECodeType->text(),
                 d.ECode->text(), d.EEAN->text(), d.Sig, QString::number(d.idimport)};
        focused = d.focusedKey();
        d.BOk->click();
    }});
    w.bManualReleases->click();

    EXPECT_EQ(answer.asked, 1);
    EXPECT_EQ(shown, QStringList({"1 / 1", "Album Bxd", "Art", "L1", "REF", "CAT-1", "3760000000001", "DL",
                                  QString::number(imp)}));
    EXPECT_EQ(NameOf("supports", "idsupport", focused), "Album Bd") << "the list settles on the closest name";
    EXPECT_EQ(Value(QStringLiteral("SELECT string_agg(idsupport::text || ':' || (idcode IS NOT NULL)::text, ',') FROM ventes")),
              "103:true,103:true");
    EXPECT_EQ(Int("SELECT count(*) FROM codes WHERE idsupport = 103 AND code = '3760000000001'"), 1);
    EXPECT_EQ(msgs.rec.texts(), QStringList({"0 support(s) créé(s)"}));
}

// "Annuler" stops the loop at the group it was given for: nothing is matched, no later group is asked
// for. The title list takes at most nine characters of the title; the code's button is shown for
// SoundCloud codes only.
TEST_F(IdentifyDialogsTest, CancelInTheTitleDialogStopsTheLoop)
{
    TARSEL_REQUIRE_DB();
    ui::ScopedRecordingMessages msgs;
    conn->execRaw(QStringLiteral("INSERT INTO titres (idtitre, nom) VALUES (201, 'Song of ta'), (202, 'Song of the sea'), "
                                 "(203, 'Other');"));
    const int imp = Import();
    Line(imp, {{"tors", "T"}, {"title", "Song of the sea"}, {"artists", "Singer"}, {"releasetitle", "Album"},
               {"isrc", "FRZ031400123"}, {"tcode1type", "SCLOUDID"}, {"tcode1", "42"}});
    Line(imp, {{"tors", "T"}, {"title", "Zz other"}, {"artists", "Singer"}});
    TCodes codes(*conn);
    TFMatchSales w(*conn, codes, imp, IdentifyDialogsFactory(*conn, codes, imp));
    w.setAttribute(Qt::WA_DeleteOnClose, false);
    w.show();

    QStringList shown;
    bool codeButton = false;
    int focused = -1;
    Answerer<TFAskIdentifieTitre> answer({[&](TFAskIdentifieTitre &d) {
                                              shown = {d.LNumLigne->text(), d.LTitre->text(), d.LArtistes->text(),
                                                       d.LRelease->text(), d.LISRC->text(), d.LCodeType->text(),
                                                       d.Ecode->text()};
                                              codeButton = d.EcodeButton->isVisible();
                                              focused = d.focusedKey();
                                              d.cxButton2->click();
                                          },
                                          [&](TFAskIdentifieTitre &d) { d.BSkip->click(); }});
    w.bManualTitles->click();

    EXPECT_EQ(answer.asked, 1) << "no group after the one cancelled";
    EXPECT_EQ(shown, QStringList({"1 / 2", "Song of the sea", "Singer", "Album", "FRZ031400123", "SCLOUDID", "42"}));
    EXPECT_TRUE(codeButton);
    EXPECT_EQ(focused, 201) << "nine characters typed: 'Song of t'";
    EXPECT_EQ(Int("SELECT count(*) FROM ventes WHERE idtitre IS NULL"), 2);
    EXPECT_EQ(Int("SELECT count(*) FROM codes"), 0);
    EXPECT_EQ(msgs.rec.texts(), QStringList({"0 titre(s) créé(s)"}));
}

} // namespace
