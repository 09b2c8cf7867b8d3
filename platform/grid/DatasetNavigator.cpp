/*
 * Turns button clicks into calls on a dataset, and the dataset's state back into enabled buttons.
 * navigatorStates derives the flags from the open state, position and pending changes;
 * updateButtons applies them after the dataset's signals and after a handled click. A click passes
 * through clickButton, which offers it to buttonClicked listeners and calls act if none claims it.
 * Buttons are kept in m_actions by index, so the standard ones must exist before the first update.
 */
#include "platform/grid/DatasetNavigator.h"

#include "platform/error/Error.h"
#include "platform/messages/Messages.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolBar>

namespace grid {

QMap<int, bool> navigatorStates(const dataset::EditableDataset *ds, bool readOnly)
{
    using State = dataset::EditableDataset::State;
    QMap<int, bool> s;
    // Each standard button gets an entry, so one that is not switched on below is actively
    // disabled by updateButtons.
    for (int b : {nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbEdit, nbPost, nbCancel, nbRefresh})
        s[b] = false;
    if (!ds || !ds->isOpen())
        return s;
    const bool editing = ds->hasPendingChanges();
    const int cur = ds->currentRow(), n = ds->rowCount();
    s[nbFirst] = s[nbPrior] = cur > 0;
    // With 3 rows and row 2 current, 2 < 2 fails and next and last go off while first and prior
    // stay on. A current row of -1 turns off all four.
    s[nbNext] = s[nbLast] = cur >= 0 && cur < n - 1;
    s[nbRefresh] = true;
    if (!readOnly) {
        s[nbInsert] = true;
        // A row being inserted can be deleted even while the dataset counts as empty.
        s[nbDelete] = !ds->isEmpty() || ds->state() == State::Insert;
        s[nbEdit] = !editing;
        s[nbPost] = s[nbCancel] = editing;
    }
    return s;
}

DatasetNavigator::DatasetNavigator(QWidget *parent) : QWidget(parent)
{
    auto *lay = new QHBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    m_bar = new QToolBar(this);
    m_bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    lay->addWidget(m_bar);
    m_count = new QLabel(this);
    m_count->hide();
    lay->addWidget(m_count);
    lay->addStretch();
    for (int index : {nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbEdit, nbPost, nbCancel, nbRefresh}) {
        const NavButtonLook look = navButtonLook(index);
        addAction(index, look.hint, look.text);
    }
    updateButtons();
}

QAction *DatasetNavigator::addAction(int index, const QString &hint, const QString &text)
{
    QAction *a = m_bar->addAction(text);
    a->setToolTip(hint);
    a->setObjectName(QStringLiteral("nav%1").arg(index));
    connect(a, &QAction::triggered, this, [this, index] { clickButton(index); });
    m_actions[index] = a;
    return a;
}

int DatasetNavigator::addButton(const QString &hint, const QIcon &icon)
{
    // The hint identifies a custom button, so asking twice for the same hint gives the same index.
    for (auto it = m_actions.cbegin(); it != m_actions.cend(); ++it)
        if (it.key() >= nbCustom && it.value()->toolTip() == hint)
            return it.key();
    // The map is sorted by index, so lastKey is the highest in use: the first custom button gets
    // nbCustom, the next nbCustom + 1.
    const int index = m_actions.isEmpty() || m_actions.lastKey() < nbCustom ? int(nbCustom) : m_actions.lastKey() + 1;
    QAction *a = addAction(index, hint, icon.isNull() ? hint : QString());
    if (!icon.isNull())
        a->setIcon(icon);
    return index;
}

void DatasetNavigator::setDataset(dataset::EditableDataset *ds)
{
    // The old links must go first. Otherwise the destruction of the previous dataset would still
    // run the handler below and clear the pointer to the new one.
    for (const auto &c : m_links)
        disconnect(c);
    m_links.clear();
    m_ds = ds;
    if (m_ds) {
        m_links << connect(m_ds, &dataset::EditableDataset::stateChanged, this, &DatasetNavigator::updateButtons)
                << connect(m_ds, &dataset::EditableDataset::currentRowChanged, this, &DatasetNavigator::updateButtons)
                << connect(m_ds, &dataset::EditableDataset::rowsReset, this, &DatasetNavigator::updateButtons)
                << connect(m_ds, &QObject::destroyed, this, [this] { m_ds = nullptr; updateButtons(); });
    }
    updateButtons();
}

void DatasetNavigator::setReadOnly(bool on)
{
    m_readOnly = on;
    updateButtons();
}

void DatasetNavigator::updateButtons()
{
    const QMap<int, bool> s = navigatorStates(m_ds, m_readOnly);
    // Indexes m_actions without a null test, which holds because the constructor adds these
    // actions before it calls this.
    for (auto it = s.cbegin(); it != s.cend(); ++it)
        m_actions[it.key()]->setEnabled(it.value());
    m_count->setText(recordCountText());
}

void DatasetNavigator::setRecordCountVisible(bool on)
{
    m_count->setVisible(on);
    updateButtons();
}

bool DatasetNavigator::isRecordCountVisible() const
{
    // isHidden reports the label's own setting, even while the window around it is not on screen.
    return !m_count->isHidden();
}

QString DatasetNavigator::recordCountText() const
{
    if (!m_ds || !m_ds->isOpen())
        return navigatorInfoText(0, 0);
    return navigatorInfoText(m_ds->currentRow() + 1, m_ds->rowCount());
}

void DatasetNavigator::setButtonVisible(int index, bool visible)
{
    if (QAction *a = m_actions.value(index))
        a->setVisible(visible);
}

bool DatasetNavigator::isButtonVisible(int index) const
{
    QAction *a = m_actions.value(index);
    return a && a->isVisible();
}

bool DatasetNavigator::isButtonEnabled(int index) const
{
    QAction *a = m_actions.value(index);
    return a && a->isEnabled();
}

void DatasetNavigator::clickButton(int index)
{
    // A call from code obeys the same limits as the mouse: a disabled, hidden or unknown button
    // does nothing.
    QAction *a = m_actions.value(index);
    if (!a || !a->isEnabled() || !a->isVisible())
        return;
    try {
        bool done = false;
        Q_EMIT buttonClicked(index, done);
        if (!done)
            act(index);
    } catch (const std::exception &e) {
        ui::ShowError(tarsel::errorText(e));
    }
    // Also reached after a caught error, since the failed call may have changed the dataset's
    // state.
    updateButtons();
}

void DatasetNavigator::act(int index)
{
    if (!m_ds)
        return;
    // The row numbers are not checked here: clickButton lets through enabled buttons alone, and
    // prior, for one, needs a current row above 0. Custom indexes do nothing in this switch.
    switch (index) {
    case nbFirst: m_ds->setCurrentRow(0); break;
    case nbPrior: m_ds->setCurrentRow(m_ds->currentRow() - 1); break;
    case nbNext: m_ds->setCurrentRow(m_ds->currentRow() + 1); break;
    case nbLast: m_ds->setCurrentRow(m_ds->rowCount() - 1); break;
    case nbInsert: m_ds->insert(); break;
    case nbDelete:
        if (m_confirmDelete && !ui::Confirm(QStringLiteral("Supprimer l'enregistrement ?")))
            return;
        if (m_beforeDelete && !m_beforeDelete())
            return;
        m_ds->deleteCurrent();
        break;
    case nbEdit: m_ds->edit(); break;
    case nbPost: m_ds->post(); break;
    case nbCancel: m_ds->cancel(); break;
    case nbRefresh: m_ds->refresh(); break;
    default: break;
    }
}

} // namespace grid
