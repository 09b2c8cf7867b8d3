/*
 * Runs a closing window's questions in list order. A Yes posts inside the loop, while a No is only
 * noted until the whole list has been answered without a Cancel.
 */
#include "platform/dataset/CloseQuestions.h"

#include "platform/dataset/EditableDataset.h"

namespace dataset {

CloseQuestion CloseQuestion::forDataset(EditableDataset &ds, const QString &question, int tab)
{
    CloseQuestion q;
    q.question = question;
    q.tab = tab;
    q.pending = [&ds] { return ds.hasPendingChanges(); };
    q.post = [&ds] { ds.post(); };
    q.discard = [&ds] { ds.cancel(); };
    return q;
}

CloseDecision askCloseQuestions(const QList<CloseQuestion> &questions, const CloseAnswerSource &answer)
{
    CloseDecision d;
    for (int i = 0; i < questions.size(); ++i) {
        const CloseQuestion &q = questions[i];
        // Tested at the question's own turn, so changes that an earlier Yes already wrote are not
        // asked about.
        if (!q.pending || !q.pending())
            continue;
        d.asked << i;
        switch (answer(q)) {
        case CloseAnswer::Yes:
            q.post();
            d.posted << i;
            break;
        case CloseAnswer::No:
            d.discarded << i;
            break;
        case CloseAnswer::Cancel:
            d.close = false;
            break;
        }
    }
    // With answers No then Cancel, the first dataset keeps its pending changes.
    if (d.close)
        for (int i : d.discarded)
            if (questions[i].discard)
                questions[i].discard();
    return d;
}

} // namespace dataset
