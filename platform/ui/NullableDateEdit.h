#pragma once
// A date edit that can be empty: value() is a null QDate then (Delete empties it). The prompts and
// the grids' date editors share it.

#include <QDate>
#include <QDateEdit>

namespace ui {

class TNullableDateEdit : public QDateEdit
{
    Q_OBJECT
public:
    explicit TNullableDateEdit(QWidget *parent = nullptr);
    QDate value() const;
    void setValue(const QDate &date);

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

} // namespace ui
