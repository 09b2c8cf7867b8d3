/*
 * Shows a list of sales currencies as a table and takes edits of the description and the new rate.
 * setRows() replaces the list, flags() decides which cells open for editing, and setData() writes
 * an accepted edit into the same list that rows() hands back. The converted amount is computed in
 * data() from the amount and the new rate, so it cannot drift from them.
 */
#include "imports/ui/CurrencyRatesModel.h"

#include <QLocale>

namespace {

QString amountText(double v)
{
    return QLocale().toString(v, 'f', 2);
}

} // namespace

void TCurrencyRatesModel::setRows(const QList<TSalesCurrency> &rows)
{
    beginResetModel();
    m_rows = rows;
    endResetModel();
}

QVariant TCurrencyRatesModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const TSalesCurrency &c = m_rows[index.row()];
    // Columns from cAmountInCurrency onwards hold numbers, so the enum order decides the
    // alignment.
    if (role == Qt::TextAlignmentRole)
        return index.column() >= cAmountInCurrency ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    switch (index.column()) {
    case cCurrency: return c.Currency;
    case cDescription: return c.description;
    case cAmountInCurrency: return role == Qt::EditRole ? QVariant(c.AmountInCurrency) : amountText(c.AmountInCurrency);
    case cSavedRate: return c.SavedRate;
    case cNewRate: return role == Qt::EditRole ? QVariant(c.NewRate) : QVariant(QString::number(c.NewRate, 'f', 10));
    case cAmount:
        // An amount of 200 at a new rate of 0.5 shows as 100 with two decimals; the edit role
        // gives the unrounded product.
        return role == Qt::EditRole ? QVariant(c.AmountInCurrency * c.NewRate) : amountText(c.AmountInCurrency * c.NewRate);
    }
    return {};
}

QVariant TCurrencyRatesModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    // The names follow the order of the Column enum, which indexes them.
    static const char *const names[cCount] = {"Currency", "description", "AmountInCurrency", "SavedRate", "NewRate", "Amount"};
    return section >= 0 && section < cCount ? QString::fromLatin1(names[section]) : QVariant();
}

Qt::ItemFlags TCurrencyRatesModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    // The euro lines ("") always convert at 1: their row is shown, never edited.
    if ((index.column() == cDescription || index.column() == cNewRate) && index.row() < m_rows.size()
        && !m_rows[index.row()].Currency.isEmpty())
        f |= Qt::ItemIsEditable;
    return f;
}

bool TCurrencyRatesModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || index.row() >= m_rows.size())
        return false;
    TSalesCurrency &c = m_rows[index.row()];
    if (index.column() == cDescription) {
        c.description = value.toString().left(100);
    } else if (index.column() == cNewRate) {
        bool ok = false;
        // A decimal comma is accepted: "1,25" is read as 1.25. Text that is not a number is
        // refused and the old rate stays.
        const double rate = value.toString().trimmed().replace(u',', u'.').toDouble(&ok);
        if (!ok)
            return false;
        c.NewRate = rate;
    } else {
        return false;
    }
    // The whole row is announced because the Amount cell depends on the new rate.
    Q_EMIT dataChanged(this->index(index.row(), 0), this->index(index.row(), cCount - 1));
    return true;
}
