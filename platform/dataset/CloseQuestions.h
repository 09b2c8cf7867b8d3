#pragma once
// The questions a record window asks when it closes with pending changes: one per pending dataset,
// in the window's order. Yes posts that dataset at once, No leaves its changes (lost when the window
// goes), Cancel keeps the window open. Every question is asked even after a Cancel. The answers come
// from a source the window supplies (a message box) or a test (a list of answers).

#include <QList>
#include <QString>

#include <functional>

namespace dataset {

class EditableDataset;

enum class CloseAnswer { Yes, No, Cancel };

struct CloseQuestion
{
    QString question;
    int tab = -1; // the tab the window shows while asking
    std::function<bool()> pending;
    std::function<void()> post;
    std::function<void()> discard;

    static CloseQuestion forDataset(EditableDataset &ds, const QString &question, int tab = -1);
};

struct CloseDecision
{
    bool close = true;      // no Cancel came
    QList<int> asked;       // indexes of the questions asked, in order
    QList<int> posted;      // answered Yes
    QList<int> discarded;   // answered No; their changes were dropped when close is true
};

using CloseAnswerSource = std::function<CloseAnswer(const CloseQuestion &)>;

// A post that fails raises its error: the remaining questions are not asked and the window stays
// open, as it does after a Cancel. When the window closes, the datasets answered No are discarded.
CloseDecision askCloseQuestions(const QList<CloseQuestion> &questions, const CloseAnswerSource &answer);

} // namespace dataset
