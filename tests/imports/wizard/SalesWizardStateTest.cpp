// The wizard's own page flow replaces the usual one (Back from the journal, the progress page kept
// after an exception, Next refused without files): every state, with and without the journal page,
// against every button, and what each Next outcome leaves.
#include "imports/SalesWizardState.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

struct FakeSteps : ISalesWizardSteps
{
    bool choicesOk = true, files = true, currencies = true, validates = true, throws = false;
    impProcessResultStatus result = prsOk;
    QString calls;
    bool checkChoices() override { calls += "c"; return choicesOk; }
    bool hasFiles() override { calls += "f"; return files; }
    impProcessResultStatus preImport() override
    {
        // Noted before the throw, so a run that ends in an exception still shows its "p", as in
        // "cfp".
        calls += "p";
        if (throws)
            throw std::runtime_error("engine");
        return result;
    }
    bool listCurrencies() override { calls += "l"; return currencies; }
    void storeRates() override { calls += "s"; }
    bool validate() override { calls += "v"; return validates; }
};

// B back enabled, N next enabled, C cancel visible, F finish enabled, J journal visible,
// R recommencer visible, P preview page visible.
QString flags(const TSalesWizardButtons &b)
{
    // The letters are always added in this order, so an expected string has to follow it too:
    // "BNCJ" can match, "BCNJ" never does.
    QString s;
    s += b.backEnabled ? "B" : "";
    s += b.nextEnabled ? "N" : "";
    s += b.cancelVisible ? "C" : "";
    s += b.finishEnabled ? "F" : "";
    s += b.journalVisible ? "J" : "";
    s += b.recommencerVisible ? "R" : "";
    s += b.previewVisible ? "P" : "";
    return s;
}

// State and journal flag are kept apart because the journal lies over a state without replacing
// it: page() gives pgLogs while state() stays the same.
struct Outcome
{
    TImpStates state;
    bool journal;
};

struct Row
{
    TImpStates state;
    bool journal;
    const char *buttons;
    TSalesWizardPage page;
    Outcome next;
    const char *nextCalls;
    Outcome back;
};

TEST(SalesWizardState, EveryStateAgainstEveryButton)
{
    using P = TSalesWizardPage;
    // Next from isWelcome gives "cfp": choices, files, pre-import. From isPreimporting it gives
    // "fp", as the choices are not checked again. Back from isBeforeValidate goes to
    // isPreimported, passing over the currencies page, and isFinished is left by neither button.
    const Row rows[] = {
        {isWelcome, false, "BNC", P::pgWelcome, {isPreimported, false}, "cfp", {isWelcome, false}},
        {isPreimporting, false, "BNCJ", P::pgProgress, {isPreimported, false}, "fp", {isWelcome, false}},
        {isPreimported, false, "BNCJ", P::pgCompteRendu, {isAskCurrencies, false}, "l", {isWelcome, false}},
        {isAskCurrencies, false, "BNCJ", P::pgCurrencies, {isBeforeValidate, false}, "s", {isPreimported, false}},
        {isPreview, false, "BCP", P::pgPreview, {isPreview, false}, "", {isPreimported, false}},
        {isBeforeValidate, false, "BNC", P::pgValidate, {isFinished, false}, "v", {isPreimported, false}},
        {isFinished, false, "FR", P::pgFinished, {isFinished, false}, "", {isFinished, false}},
        // The journal page: Next disabled, Back returns to the unchanged state's page.
        {isWelcome, true, "BC", P::pgLogs, {isWelcome, true}, "", {isWelcome, false}},
        {isPreimporting, true, "BC", P::pgLogs, {isPreimporting, true}, "", {isPreimporting, false}},
        {isPreimported, true, "BC", P::pgLogs, {isPreimported, true}, "", {isPreimported, false}},
        {isAskCurrencies, true, "BC", P::pgLogs, {isAskCurrencies, true}, "", {isAskCurrencies, false}},
        {isPreview, true, "BCP", P::pgLogs, {isPreview, true}, "", {isPreview, false}},
        {isBeforeValidate, true, "BC", P::pgLogs, {isBeforeValidate, true}, "", {isBeforeValidate, false}},
        {isFinished, true, "BC", P::pgLogs, {isFinished, true}, "", {isFinished, false}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << "state " << int(r.state) << (r.journal ? " on the journal" : ""));
        const TSalesWizardState start(r.state, r.journal);
        EXPECT_EQ(flags(start.buttons()), QString(r.buttons));
        EXPECT_EQ(start.page(), r.page);

        // Each button works on a fresh copy of start, so one press cannot colour the next. next()
        // is called even where the button is disabled: an empty nextCalls then shows that the
        // state itself refuses to run a step.
        TSalesWizardState s = start;
        FakeSteps steps;
        s.next(steps);
        EXPECT_EQ(s.state(), r.next.state) << "Next";
        EXPECT_EQ(s.journalShown(), r.next.journal) << "Next";
        EXPECT_EQ(steps.calls, QString(r.nextCalls)) << "Next";

        s = start;
        s.back();
        EXPECT_EQ(s.state(), r.back.state) << "Back";
        EXPECT_EQ(s.journalShown(), r.back.journal) << "Back";

        s = start;
        s.showJournal();
        EXPECT_EQ(s.state(), r.state) << "Journal";
        EXPECT_EQ(s.page(), P::pgLogs) << "Journal";

        // Restart has to drop the journal as well as the state; otherwise the rows that start on
        // the journal would still give pgLogs.
        s = start;
        s.restart();
        EXPECT_EQ(s.state(), isWelcome) << "Recommencer";
        EXPECT_EQ(s.page(), P::pgWelcome) << "Recommencer";

        // isPreview has the buttons "BCP" with or without the journal, so the same string is
        // expected from every row.
        s = start;
        s.showPreview();
        EXPECT_EQ(s.state(), isPreview) << "double click";
        EXPECT_EQ(flags(s.buttons()), QString("BCP")) << "double click";
    }
}

TEST(SalesWizardState, NextOutcomes)
{
    struct Case
    {
        const char *name;
        TImpStates from;
        // A plain function pointer: the lambdas in the table must capture nothing.
        void (*setup)(FakeSteps &);
        TImpStates to;
        bool journal;
        const char *calls;
        // Whether next() must let the exception through to its caller; FakeSteps::throws is what
        // raises it.
        bool throws;
    };
    // The two failures end differently. A result other than prsOk returns to isWelcome with the
    // journal shown, while an exception leaves isPreimporting without it. From there a second Next
    // tries again with "fp".
    const Case cases[] = {
        {"a failed choice check stays on the first page, nothing run", isWelcome,
         [](FakeSteps &f) { f.choicesOk = false; }, isWelcome, false, "c", false},
        {"no file: back to the first page, no pre-import", isWelcome, [](FakeSteps &f) { f.files = false; },
         isWelcome, false, "cf", false},
        {"engine result not ok: first page state, journal shown", isWelcome,
         [](FakeSteps &f) { f.result = prsUserAbort; }, isWelcome, true, "cfp", false},
        {"exception: stays on the progress page", isWelcome, [](FakeSteps &f) { f.throws = true; },
         isPreimporting, false, "cfp", true},
        {"exception again from the progress page", isPreimporting, [](FakeSteps &f) { f.throws = true; },
         isPreimporting, false, "fp", true},
        {"euros only: no currencies page", isPreimported, [](FakeSteps &f) { f.currencies = false; },
         isBeforeValidate, false, "l", false},
        {"failed validation stays on its page", isBeforeValidate, [](FakeSteps &f) { f.validates = false; },
         isBeforeValidate, false, "v", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TSalesWizardState s(c.from);
        FakeSteps steps;
        c.setup(steps);
        if (c.throws)
            EXPECT_THROW(s.next(steps), std::runtime_error);
        else
            s.next(steps);
        // Checked after an exception too, since the state it leaves behind decides which page the
        // user sees.
        EXPECT_EQ(s.state(), c.to);
        EXPECT_EQ(s.journalShown(), c.journal);
        EXPECT_EQ(steps.calls, QString(c.calls));
    }
    // After a failed run the journal shows with Next disabled; Back from it gives the first page back.
    TSalesWizardState s(isWelcome, true);
    // The state is isWelcome, whose own page allows Next; the journal flag alone disables it, and
    // back() clears that flag.
    EXPECT_FALSE(s.buttons().nextEnabled);
    s.back();
    EXPECT_EQ(s.page(), TSalesWizardPage::pgWelcome);
    EXPECT_TRUE(s.buttons().nextEnabled);
}

} // namespace
