// The progress protocol of the computation's notices, and the texts the run shows beside it.
#include "statements/StatementProgress.h"
#include "statements/StatementRun.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// A display part-way through a run, so that a change and what it leaves alone both show.
TStatementProgress midRun()
{
    TStatementProgress s;
    for (const char *n : {"benef: Bruno Martin (2)", "maxbenef: 2", "progressbenef: 1", "maxctr: 3", "progressctr: 2",
                          "ctr: DUO-1", "maxprj: 4", "progressprj: 1", "maxventes: 10", "progressvente: 6",
                          "status: Préparation du calcul"})
        ApplyStatementNotice(s, QString::fromUtf8(n));
    return s;
}

} // namespace

// Each prefix changes its own part of the display, numbers read as the protocol says, and texts that
// only look like a prefix (case, a missing blank, the plural of the sales position) change nothing.
TEST(StatementNotices, EachTextChangesItsPartOfTheDisplay)
{
    using Change = std::function<void(TStatementProgress &)>;
    const struct { const char *notice; TNoticeEffect effect; Change change; } cases[] = {
        {"benef: Chloé Durand (3)", TNoticeEffect::Benef, [](auto &s) { s.benef = QStringLiteral("Chloé Durand (3)"); }},
        {"ctr: SOLO-9", TNoticeEffect::Ctr, [](auto &s) { s.ctr = QStringLiteral("SOLO-9"); }},
        {"status: Soldes et compensations", TNoticeEffect::SubStatus,
         [](auto &s) { s.subStatus = QStringLiteral("Soldes et compensations"); }},
        {"status: ", TNoticeEffect::SubStatus, [](auto &s) { s.subStatus.clear(); }},
        {"maxbenef: 5", TNoticeEffect::Benefs, [](auto &s) { s.benefs.max = 5; s.benefs.position = 0; s.gaugeMax = 5; }},
        {"progressbenef: 2", TNoticeEffect::Benefs,
         [](auto &s) { s.benefs.position = 2; s.benefs.text = QStringLiteral("2 / 2"); s.gaugeValue = 2; }},
        {"maxctr: 7", TNoticeEffect::Ctrs, [](auto &s) { s.ctrs.max = 7; s.ctrs.position = 0; }},
        {"maxctr: sept", TNoticeEffect::Ctrs, [](auto &s) { s.ctrs.max = 0; s.ctrs.position = 0; }},
        {"progressctr: 3", TNoticeEffect::Ctrs, [](auto &s) { s.ctrs.position = 3; s.ctrs.text = QStringLiteral("3 / 3"); }},
        {"maxprj: $1F", TNoticeEffect::Prjs, [](auto &s) { s.prjs.max = 31; s.prjs.position = 0; }},
        {"progressprj: 2", TNoticeEffect::Prjs, [](auto &s) { s.prjs.position = 2; s.prjs.text = QStringLiteral("2 / 4"); }},
        {"maxventes: 12", TNoticeEffect::Ventes, [](auto &s) { s.ventes.max = 12; s.ventes.position = 0; }},
        {"progressvente: 9", TNoticeEffect::Ventes,
         [](auto &s) { s.ventes.position = 9; s.ventes.text = QStringLiteral("9 / 10"); }},
        {"progressvente: 1.5", TNoticeEffect::Ventes,
         [](auto &s) { s.ventes.position = 0; s.ventes.text = QStringLiteral("0 / 10"); }},
        {"progressventes: 9", TNoticeEffect::None, [](auto &) {}},
        {"maxvente: 9", TNoticeEffect::None, [](auto &) {}},
        {"Benef: X", TNoticeEffect::None, [](auto &) {}},
        {"benef:X", TNoticeEffect::None, [](auto &) {}},
        {" status: X", TNoticeEffect::None, [](auto &) {}},
        {"Calcul 12 : 1 bénéficiaire(s)", TNoticeEffect::None, [](auto &) {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.notice);
        TStatementProgress got = midRun();
        TStatementProgress expected = midRun();
        c.change(expected);
        EXPECT_EQ(ApplyStatementNotice(got, QString::fromUtf8(c.notice)), c.effect);
        EXPECT_EQ(got.benef, expected.benef);
        EXPECT_EQ(got.ctr, expected.ctr);
        EXPECT_EQ(got.subStatus, expected.subStatus);
        for (auto bar : {&TStatementProgress::benefs, &TStatementProgress::ctrs, &TStatementProgress::prjs,
                         &TStatementProgress::ventes}) {
            EXPECT_EQ((got.*bar).max, (expected.*bar).max);
            EXPECT_EQ((got.*bar).position, (expected.*bar).position);
            EXPECT_EQ((got.*bar).text, (expected.*bar).text);
        }
        EXPECT_EQ(got.gaugeMax, expected.gaugeMax);
        EXPECT_EQ(got.gaugeValue, expected.gaugeValue);
    }
}

// The hours wrap at a day, as the display counts them.
TEST(StatementNotices, ElapsedTimeShowsHoursOfTheDay)
{
    EXPECT_EQ(ElapsedText(0), QStringLiteral("00:00:00"));
    EXPECT_EQ(ElapsedText(999), QStringLiteral("00:00:00"));
    EXPECT_EQ(ElapsedText((3600 + 61) * 1000LL), QStringLiteral("01:01:01"));
    EXPECT_EQ(ElapsedText(25 * 3600 * 1000LL), QStringLiteral("01:00:00"));
}

// A single beneficiary is sent without a comma, and no contract restriction as "{}".
TEST(StatementNotices, IdListsAreArrayLiterals)
{
    EXPECT_EQ(IntArrayLiteral({}), QStringLiteral("{}"));
    EXPECT_EQ(IntArrayLiteral({12}), QStringLiteral("{12}"));
    EXPECT_EQ(IntArrayLiteral({12, 15}), QStringLiteral("{12,15}"));
}
