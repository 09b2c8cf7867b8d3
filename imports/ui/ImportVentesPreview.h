#pragma once
// The preview grid's model: the staged lines of one file of tmpventes (every column and the label of
// the line's dealer type, in idvente order), read block by block as the grid shows them, so that a file
// of a million lines costs its keys and a few blocks, not all its text. The totals under the grid come
// from one aggregate query.

#include <QAbstractTableModel>
#include <QStringList>

#include <list>
#include <vector>

namespace pg {
class PgConnection;
}

struct TSalesPreviewTotals
{
    qint64 lines = 0;
    double montant = 0;
    qint64 qte = 0;
    double originalamount = 0;
};

class TSalesPreviewModel : public QAbstractTableModel
{
public:
    static constexpr int kBlockRows = 256;
    static constexpr size_t kCachedBlocks = 8;

    explicit TSalesPreviewModel(QObject *parent = nullptr);

    // The lines of file number zid (tmpzoneid beginning with zid and "|"). Database errors reach the caller.
    void open(pg::PgConnection &connection, int zid);
    // Reads the lines again (after the adjustments changed them); nothing when not open.
    void refresh();
    void close();

    const TSalesPreviewTotals &totals() const { return m_totals; }
    // The blocks fetched since open (what a test reads to see that the grid read only what it showed).
    int blocksFetched() const { return m_fetched; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    struct Block
    {
        int first = 0;            // row of its first line
        std::vector<QStringList> rows;
    };
    const Block &block(int row) const;

    pg::PgConnection *m_conn = nullptr;
    int m_zid = -1;
    QStringList m_columns;
    std::vector<int> m_ids; // idvente of each row, in order
    TSalesPreviewTotals m_totals;
    mutable std::list<Block> m_cache; // most recently used first
    mutable int m_fetched = 0;
};
