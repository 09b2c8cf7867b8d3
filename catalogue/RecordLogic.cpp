/*
 * Fills in dataset definitions for a record window's detail rows and reduces the close questions
 * to a yes or no, turning an exception into an error box.
 */
#include "catalogue/RecordLogic.h"

#include "platform/messages/Messages.h"

namespace recordlogic {

dataset::DatasetDef detailDef(const QString &table, const QString &key, const QString &filterColumn,
                              const QString &select, const QStringList &readOnly, const QStringList &orderBy)
{
    dataset::DatasetDef d;
    d.table = table;
    d.key = key;
    d.select = select;
    d.readOnly = readOnly;
    d.filterColumn = filterColumn;
    // Without an orderBy the rows come in key order.
    d.orderBy = orderBy.isEmpty() ? QStringList{key} : orderBy;
    return d;
}

bool closeQuery(const QList<dataset::CloseQuestion> &questions, const dataset::CloseAnswerSource &answer)
{
    try {
        return dataset::askCloseQuestions(questions, answer).close;
    } catch (const std::exception &e) {
        // After the message, false has the same effect as an answer that refuses the close.
        ui::ShowError(tarsel::errorText(e));
        return false;
    }
}

} // namespace recordlogic
