#pragma once
// The navigator of an editable dataset: first, prior, next, last, insert, delete, edit, post, cancel and
// refresh, with the button indexes of the grid's navigator (Grid.h NavButton), enabled as the dataset's
// state and position allow, plus custom buttons from nbCustom.
//
// Deleting asks the standard confirmation ("Supprimer l'enregistrement ?") unless switched off; a
// window's own question (beforeDelete) comes on top. Errors of a button end at the user (ShowError).

#include "platform/dataset/EditableDataset.h"
#include "platform/grid/Grid.h"

#include <QMap>
#include <QWidget>

#include <functional>

class QAction;
class QLabel;
class QToolBar;

namespace grid {

// Which buttons a dataset allows, by button index.
QMap<int, bool> navigatorStates(const dataset::EditableDataset *ds, bool readOnly = false);

class DatasetNavigator : public QWidget
{
    Q_OBJECT
public:
    explicit DatasetNavigator(QWidget *parent = nullptr);

    void setDataset(dataset::EditableDataset *ds);
    dataset::EditableDataset *dataset() const { return m_ds; }

    void setButtonVisible(int index, bool visible);
    bool isButtonVisible(int index) const;
    bool isButtonEnabled(int index) const;
    // Returns the index (from nbCustom) of the custom button whose hint is hint, adding it when there is none.
    int addButton(const QString &hint, const QIcon &icon = QIcon());
    void clickButton(int index); // as a click

    // No insert, delete, edit, post or cancel.
    void setReadOnly(bool on);
    void setConfirmDelete(bool on) { m_confirmDelete = on; }
    // Asked after the standard confirmation; false keeps the row.
    void setBeforeDelete(std::function<bool()> question) { m_beforeDelete = std::move(question); }

    // The record count after the buttons ("[RecordIndex] / [RecordCount]").
    void setRecordCountVisible(bool on);
    bool isRecordCountVisible() const;
    QString recordCountText() const;

    void updateButtons();

Q_SIGNALS:
    // done set to true stops the navigator's own handling.
    void buttonClicked(int index, bool &done);

private:
    void act(int index);
    QAction *addAction(int index, const QString &hint, const QString &text);

    dataset::EditableDataset *m_ds = nullptr;
    QToolBar *m_bar;
    QLabel *m_count;
    QMap<int, QAction *> m_actions;
    QList<QMetaObject::Connection> m_links;
    bool m_readOnly = false;
    bool m_confirmDelete = true;
    std::function<bool()> m_beforeDelete;
};

} // namespace grid
