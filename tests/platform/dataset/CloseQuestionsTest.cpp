// The close questions of a record window: which questions come, in what order, what Yes and No do,
// and that any Cancel keeps the window open without skipping the later questions.

#include "platform/dataset/CloseQuestions.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace dataset;

namespace {

// Datasets of a window reduced to what the questions touch.
struct FakeDataset
{
    bool pending = false;
    bool failPost = false;
    int posts = 0, discards = 0;
};

// The three callbacks of each question hold a raw pointer into ds, so the vector must outlive the
// returned list and must not be resized while it is in use. The caller reads the counters from the
// same elements afterwards, which is why ds is taken by reference.
QList<CloseQuestion> questionsOver(std::vector<FakeDataset> &ds)
{
    QList<CloseQuestion> qs;
    for (size_t i = 0; i < ds.size(); ++i) {
        FakeDataset *d = &ds[i];
        CloseQuestion q;
        q.question = QStringLiteral("Q%1").arg(i);
        q.tab = int(i);
        q.pending = [d] { return d->pending; };
        q.post = [d] {
            // Thrown before the counter and the flag change, so a refused post leaves the row
            // pending, which the second test checks.
            if (d->failPost)
                throw std::runtime_error("refused");
            ++d->posts;
            d->pending = false;
        };
        q.discard = [d] {
            ++d->discards;
            d->pending = false;
        };
        qs << q;
    }
    return qs;
}

CloseAnswerSource answersFrom(const QList<CloseAnswer> &answers, QStringList *asked)
{
    // The position lives behind a shared_ptr because the lambda's own captures are const and
    // copies of the callback must go on from the same answer. Answers are dealt in call order, not
    // by tab, so the list needs one for each question really asked.
    auto next = std::make_shared<int>(0);
    return [answers, asked, next](const CloseQuestion &q) {
        asked->append(q.question);
        return answers.at((*next)++);
    };
}

} // namespace

TEST(CloseQuestions, AnswerSequences)
{
    using A = CloseAnswer;
    struct Case
    {
        const char *why;
        QList<bool> pending;
        QList<A> answers; // one per pending dataset, in order
        bool close;
        QStringList asked;
        QList<int> posts, discards; // per dataset
    };
    const Case cases[] = {
        {"nothing pending: closes without a question", {false, false, false}, {}, true, {}, {0, 0, 0}, {0, 0, 0}},
        {"only pending datasets are asked, in the window's order", {false, true, true}, {A::Yes, A::Yes}, true,
         {"Q1", "Q2"}, {0, 1, 1}, {0, 0, 0}},
        {"No drops the changes when the window closes", {true, true}, {A::No, A::Yes}, true, {"Q0", "Q1"}, {0, 1}, {1, 0}},
        {"Cancel first, Yes second: stays open with the second posted", {true, false, true}, {A::Cancel, A::Yes}, false,
         {"Q0", "Q2"}, {0, 0, 1}, {0, 0, 0}},
        {"a Cancel after a No keeps the No'd changes while the window stays open", {true, true}, {A::No, A::Cancel},
         false, {"Q0", "Q1"}, {0, 0}, {0, 0}},
        {"every question is asked even after a Cancel", {true, true, true}, {A::Cancel, A::Cancel, A::No}, false,
         {"Q0", "Q1", "Q2"}, {0, 0, 0}, {0, 0, 0}},
    };
    for (const Case &c : cases) {
        std::vector<FakeDataset> ds(size_t(c.pending.size()));
        for (int i = 0; i < c.pending.size(); ++i)
            ds[size_t(i)].pending = c.pending[i];
        QStringList asked;
        // With pending {true, false, true} and answers {Cancel, Yes}, dataset 1 is not asked, so
        // Q0 takes Cancel and Q2 takes Yes.
        const CloseDecision d = askCloseQuestions(questionsOver(ds), answersFrom(c.answers, &asked));
        EXPECT_EQ(d.close, c.close) << c.why;
        EXPECT_EQ(asked, c.asked) << c.why;
        for (size_t i = 0; i < ds.size(); ++i) {
            EXPECT_EQ(ds[i].posts, c.posts[int(i)]) << c.why << " dataset " << i;
            // A No takes effect only once the window is to close: {No, Yes} gives discards {1, 0},
            // while {No, Cancel} gives {0, 0}.
            EXPECT_EQ(ds[i].discards, c.discards[int(i)]) << c.why << " dataset " << i;
        }
    }
}

TEST(CloseQuestions, RefusedPostStopsTheQuestionsAndKeepsTheWindow)
{
    std::vector<FakeDataset> ds(3);
    ds[0].pending = ds[1].pending = ds[2].pending = true;
    ds[1].failPost = true;
    QStringList asked;
    // Q0's No is only noted, Q1's Yes throws out of post, and the third answer is never taken.
    EXPECT_THROW(askCloseQuestions(questionsOver(ds), answersFrom({CloseAnswer::No, CloseAnswer::Yes, CloseAnswer::Yes}, &asked)),
                 std::runtime_error);
    EXPECT_EQ(asked, (QStringList{"Q0", "Q1"}));
    EXPECT_EQ(ds[0].discards, 0); // the window did not close: nothing is dropped
    EXPECT_TRUE(ds[1].pending);
    EXPECT_EQ(ds[2].posts, 0);
}
