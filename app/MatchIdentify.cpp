/*
 * Asks the user, one dialog per group of sales lines, which release or title the group belongs to.
 * Both questions run in the same order: copy the group's texts into the dialog, open its list,
 * move the focus to the nearest name, run the dialog, then turn its result and key into an answer.
 * The connection, codes and import number are fixed when the factory is made; the owner window is
 * given when the factory is called.
 */
#include "app/MatchIdentify.h"

#include "catalogue/AskIdentifie.h"
#include "platform/grid/Grid.h"
#include "platform/messages/Messages.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>

namespace {

QString Position(int position, int count)
{
    return QStringLiteral("%1 / %2").arg(position).arg(count);
}

// An acceptance always names a row the user saw; without one the group is left as it is.
TIdentifyAnswer Answer(int result, int id)
{
    // An accepting result with id -1, for example, becomes Skip with id 0; other kinds pass
    // unchanged.
    TIdentifyAnswer a = TIdentifyAnswer::fromDialogResult(result, id);
    if (a.kind == TIdentifyAnswer::Accept && id < 0)
        a = {TIdentifyAnswer::Skip, 0};
    return a;
}

// Holds references and a plain owner pointer without owning them, so they must outlive this
// object.
class TIdentifyDialogs : public IMatchIdentify
{
public:
    TIdentifyDialogs(QWidget *owner, pg::PgConnection &conn, TCodes &codes, int idImport)
        : m_owner(owner), m_conn(conn), m_codes(codes), m_idImport(idImport)
    {
    }

    TIdentifyAnswer askRelease(const TMatchGroup &g, int position, int count, const QString &signature) override
    {
        TFAskIdentifieSupport dlg(m_owner, m_idImport, m_conn, &m_codes);
        dlg.Sig = signature;
        dlg.ENumLigne->setText(Position(position, count));
        dlg.ETitre->setText(g.releasetitle.toString());
        dlg.EArtistes->setText(g.artists);
        dlg.ELabel->setText(g.label);
        dlg.ECodeType->setText(g.rcode1type);
        dlg.ECode->setText(g.rcode1);
        dlg.EEAN->setText(g.upc);
        dlg.OpenList();
        // Must follow OpenList, since the search needs the rows. Only the first 39 characters are
        // tried, refused ones included.
        IncrementalSearch(dlg.grid(), QStringLiteral("nom"), g.releasetitle.toString(), 39);
        const int result = dlg.exec();
        // Resultat, when 0 or more, wins over the focused row; both are read while dlg still
        // exists.
        return Answer(result, dlg.Resultat >= 0 ? dlg.Resultat : dlg.focusedKey());
    }

    TIdentifyAnswer askTitle(const TMatchGroup &g, int position, int count) override
    {
        TFAskIdentifieTitre dlg(m_owner, m_conn);
        dlg.LNumLigne->setText(Position(position, count));
        dlg.LTitre->setText(g.title.toString());
        dlg.LArtistes->setText(g.artists);
        dlg.LRelease->setText(g.releasetitle.toString());
        dlg.lLabel->setText(g.label);
        dlg.LISRC->setText(g.isrc);
        dlg.LUpc->setText(g.upc);
        dlg.LCodeType->setText(g.tcode1type);
        dlg.Ecode->setText(g.tcode1);
        dlg.EcodeButton->setVisible(g.tcode1type == QLatin1String("SCLOUDID"));
        dlg.OpenList();
        IncrementalSearch(dlg.grid(), QStringLiteral("nom"), g.title.toString(), 9);
        const int result = dlg.exec();
        return Answer(result, dlg.focusedKey());
    }

private:
    QWidget *m_owner;
    pg::PgConnection &m_conn;
    TCodes &m_codes;
    int m_idImport;
};

} // namespace

void IncrementalSearch(grid::TGrid *grid, const QString &column, const QString &text, int maxChars)
{
    const int col = grid->columnOf(column);
    if (col < 0)
        return;
    grid::GridModel *model = grid->model();
    const int viewCol = col + 1; // the view's first column is the grid's own
    const auto firstStartingWith = [&](const QString &prefix) {
        for (int v = 0; v < model->rowCount(); ++v)
            if (model->dataRowAt(v) >= 0
                && model->data(model->index(v, viewCol), Qt::DisplayRole).toString().startsWith(prefix, Qt::CaseInsensitive))
                return v;
        return -1;
    };
    // The row kept if no character matches: the one already focused, else the first data row,
    // since any name starts with an empty prefix, or -1 without data rows.
    int row = grid->focusedVisibleRow() >= 0 ? grid->focusedVisibleRow() : firstStartingWith(QString());
    QString typed;
    for (const QChar c : text.left(maxChars)) {
        // Each search starts again from the top with the longer prefix. With rows Alpha, Beta,
        // Best and the text Bexst, B and Be find Beta, x is refused, then Bes and Best find Best.
        const int found = firstStartingWith(typed + c);
        if (found < 0)
            continue; // refused, as the search field refuses a character that leads nowhere
        typed += c;
        row = found;
    }
    if (row < 0)
        return;
    const QModelIndex idx = model->index(row, viewCol);
    grid->view()->setCurrentIndex(idx);
    grid->view()->scrollTo(idx, QAbstractItemView::PositionAtCenter);
    grid->view()->setFocus();
}

TFMatchSales::IdentifyFactory IdentifyDialogsFactory(pg::PgConnection &conn, TCodes &codes, int idImport)
{
    // conn and codes are captured by reference and must outlive the returned function; idImport is
    // copied.
    return [&conn, &codes, idImport](QWidget *owner) -> std::unique_ptr<IMatchIdentify> {
        return std::make_unique<TIdentifyDialogs>(owner, conn, codes, idImport);
    };
}
