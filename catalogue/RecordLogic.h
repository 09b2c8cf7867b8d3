#pragma once
// What the record windows' logic classes share: the definition of a detail dataset and the close
// questions asked with their failures shown.

#include "platform/dataset/CloseQuestions.h"
#include "platform/dataset/EditableDataset.h"

namespace recordlogic {

// Rows of table whose filterColumn equals the master's key, ordered by orderBy (the key when empty).
dataset::DatasetDef detailDef(const QString &table, const QString &key, const QString &filterColumn,
                              const QString &select = QString(), const QStringList &readOnly = {},
                              const QStringList &orderBy = {});

// Asks the questions; true when the window may close. A refused post shows its message and keeps
// the window open.
bool closeQuery(const QList<dataset::CloseQuestion> &questions, const dataset::CloseAnswerSource &answer);

} // namespace recordlogic
