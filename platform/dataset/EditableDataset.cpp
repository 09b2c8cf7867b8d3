/*
 * Keeps the rows of a query in memory with one current row, and writes that row back through the
 * connection. open and refresh fill the rows through readRows; edit or insert makes the current
 * row pending, setValue records values and flags, and post or cancel returns to browse. Moving to
 * another row or refreshing posts first, so the pending row is the current one. Loads, moves,
 * posts, cancels and deletions end by notifying the details, and each detail reads again only when
 * its link value differs from the one it holds.
 */
#include "platform/dataset/EditableDataset.h"

#include <QLocale>

#include <algorithm>

namespace dataset {

namespace {

// PostgreSQL type OIDs, compared with the column types in writeValue.
enum : unsigned { kMoney = 790, kNumeric = 1700 };

QString stateName(EditableDataset::State s)
{
    switch (s) {
    case EditableDataset::State::Inactive: return QStringLiteral("fermé");
    case EditableDataset::State::Browse: return QStringLiteral("consultation");
    case EditableDataset::State::Edit: return QStringLiteral("modification");
    case EditableDataset::State::Insert: return QStringLiteral("insertion");
    }
    return QString();
}

// Two nulls are equal, and a null differs from a value. Values of different types go through
// QVariant::compare, so an int 5 matches a 64-bit 5 when a key is looked up.
bool sameValue(const QVariant &a, const QVariant &b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull();
    return a.typeId() == b.typeId() ? a == b : QVariant::compare(a, b) == QPartialOrdering::Equivalent;
}

} // namespace

EditableDataset::EditableDataset(pg::PgConnection &conn, DatasetDef def, QObject *parent)
    : QObject(parent), m_conn(conn), m_def(std::move(def))
{
    // Updates, deletions and re-reads address a row by its key, so a definition without one is
    // refused at once. The test reads m_def because def has been moved from.
    if (m_def.table.isEmpty() || m_def.key.isEmpty())
        throw DatasetError(QStringLiteral("Jeu de données sans table ou sans clé"));
}

EditableDataset::~EditableDataset()
{
    // Both directions of the link are cut, so neither the master's list nor a detail's m_master
    // keeps a pointer to this object.
    setMaster(nullptr);
    for (EditableDataset *d : m_details)
        d->m_master = nullptr;
}

QString EditableDataset::qi(const QString &name) const
{
    return pg::quoteIdent(name);
}

QString EditableDataset::qualifiedTable() const
{
    return m_def.schema.isEmpty() ? qi(m_def.table) : qi(m_def.schema) + u'.' + qi(m_def.table);
}

// The index returned is common to m_columns, m_types, m_modified and the values of each row.
int EditableDataset::columnIndex(const QString &name) const
{
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

int EditableDataset::requireColumn(const QString &name) const
{
    // Tested before the name: a closed dataset has no columns, and every name would otherwise be
    // reported as unknown.
    if (!isOpen())
        throw DatasetError(QStringLiteral("Le jeu de données %1 n'est pas ouvert").arg(m_def.table));
    const int c = columnIndex(name);
    if (c < 0)
        throw DatasetError(QStringLiteral("Colonne inconnue %1 dans %2").arg(name, m_def.table));
    return c;
}

bool EditableDataset::isReadOnly(const QString &column) const
{
    return std::any_of(m_def.readOnly.begin(), m_def.readOnly.end(),
                       [&](const QString &c) { return c.compare(column, Qt::CaseInsensitive) == 0; });
}

// The state is stored before the signal, so slots read the new one. A refresh in browse state
// emits nothing here.
void EditableDataset::setState(State s)
{
    if (m_state == s)
        return;
    m_state = s;
    Q_EMIT stateChanged(s);
}

// --- master and detail -------------------------------------------------------------------------------

void EditableDataset::setMaster(EditableDataset *master, const QString &masterColumn)
{
    // Leaving the old master's list first also keeps a detail from being listed twice when the
    // same master is set again.
    if (m_master)
        m_master->removeDetail(this);
    m_master = master;
    m_masterColumn = masterColumn;
    if (m_master) {
        if (m_def.filterColumn.isEmpty())
            throw DatasetError(QStringLiteral("Le détail %1 n'a pas de colonne de lien").arg(m_def.table));
        m_master->addDetail(this);
    }
}

void EditableDataset::addDetail(EditableDataset *d)
{
    m_details.push_back(d);
}

void EditableDataset::removeDetail(EditableDataset *d)
{
    m_details.erase(std::remove(m_details.begin(), m_details.end(), d), m_details.end());
}

void EditableDataset::masterRowChanged()
{
    const QString col = m_masterColumn.isEmpty() ? m_master->m_def.key : m_masterColumn;
    const QVariant v = m_master->isOpen() && m_master->columnIndex(col) >= 0 ? m_master->value(col) : QVariant();
    // A master post or move that leaves the link value as it was costs the detail no query.
    if (sameValue(v, m_filterValue))
        return;
    const QVariant before = m_filterValue;
    m_filterValue = v;
    if (!isOpen())
        return;
    // The row was started while the master had no key. If the master's insert has just returned
    // key 42, the row takes 42 and stays pending. If the master went to another row instead, the
    // row is cancelled before refresh, which would otherwise post it.
    if (m_state == State::Insert && before.isNull()) {
        const int c = requireColumn(m_def.filterColumn);
        if (m_rows[size_t(m_current)].values[c].isNull()) {
            if (m_master->m_notifyingInsert) {
                // The master was just written: the row inserted beside it takes its new key.
                m_rows[size_t(m_current)].values[c] = v;
                m_modified[size_t(c)] = true;
                Q_EMIT valueChanged(m_current, m_columns[c]);
                return;
            }
            cancel(); // its master row was never written: there is nothing it could belong to
        }
    }
    refresh();
}

void EditableDataset::notifyDetails()
{
    const auto details = m_details; // a detail's refresh never changes this list, but stay safe
    for (EditableDataset *d : details)
        d->masterRowChanged();
}

// Takes effect at the next read. On a detail, the next open or a change of the master's link value
// overwrites it.
void EditableDataset::setFilterValue(const QVariant &value)
{
    m_filterValue = value;
}

// --- reading ---------------------------------------------------------------------------------------------

void EditableDataset::open()
{
    if (isOpen())
        return;
    // setMaster only stores the link, so the value is fetched here. A closed or empty master gives
    // null, and an SQL comparison with null selects no row.
    if (m_master) {
        const QString col = m_masterColumn.isEmpty() ? m_master->m_def.key : m_masterColumn;
        m_filterValue = m_master->isOpen() && m_master->columnIndex(col) >= 0 ? m_master->value(col) : QVariant();
    }
    readRows(QVariant());
}

// Pending changes go without a post. The filter value is kept for a later open, and details still
// linked to a row read again with a null filter.
void EditableDataset::close()
{
    if (!isOpen())
        return;
    m_rows.clear();
    m_columns.clear();
    m_types.clear();
    m_current = -1;
    m_modified.clear();
    m_original.clear();
    setState(State::Inactive);
    Q_EMIT rowsReset();
    notifyDetails();
}

void EditableDataset::refresh()
{
    if (!isOpen()) {
        open();
        return;
    }
    if (hasPendingChanges())
        post();
    // The key is read after the post, so a row just inserted is looked for under the key the
    // server returned.
    readRows(m_current >= 0 ? key() : QVariant());
}

QString EditableDataset::rowsSelect() const
{
    const QString source = m_def.select.isEmpty() ? QStringLiteral("SELECT * FROM ") + qualifiedTable() : m_def.select;
    // The alias d lets the filter and order name any output column of the definition's SELECT. The
    // line break keeps a trailing -- comment in that SELECT from swallowing the parenthesis.
    return QStringLiteral("SELECT * FROM (") + source + QStringLiteral("\n) AS d");
}

void EditableDataset::readRows(const QVariant &keepKey)
{
    QString sql = rowsSelect();
    pg::PgParams params;
    if (!m_def.filterColumn.isEmpty()) {
        sql += QStringLiteral(" WHERE d.") + qi(m_def.filterColumn) + QStringLiteral(" = :filter");
        params.set(QStringLiteral("filter"), m_filterValue);
    }
    if (!m_def.orderBy.isEmpty()) {
        QStringList order;
        for (const QString &c : m_def.orderBy)
            order << QStringLiteral("d.") + qi(c);
        sql += QStringLiteral(" ORDER BY ") + order.join(QStringLiteral(", "));
    }
    // Runs before any member is replaced: a refused statement leaves rows, current row and state
    // untouched.
    const pg::PgResult r = m_conn.exec(sql, params);

    m_columns = r.columnNames();
    m_types.assign(size_t(r.columnCount()), 0);
    for (int c = 0; c < r.columnCount(); ++c)
        m_types[size_t(c)] = r.columnType(c);
    m_rows.assign(size_t(r.rowCount()), Row());
    for (int i = 0; i < r.rowCount(); ++i) {
        QVariantList &vals = m_rows[size_t(i)].values;
        vals.reserve(r.columnCount());
        for (int c = 0; c < r.columnCount(); ++c)
            vals << r.value(i, c);
    }
    if (columnIndex(m_def.key) < 0)
        throw DatasetError(QStringLiteral("La requête de %1 ne donne pas la clé %2").arg(m_def.table, m_def.key));
    m_modified.assign(size_t(m_columns.size()), false);
    m_original.clear();

    // If key 7 was at index 0 and is now at index 3, the current row becomes 3. If it is gone the
    // first row is taken, and -1 when there are no rows.
    int current = m_rows.empty() ? -1 : 0;
    if (!keepKey.isNull()) {
        const int k = columnIndex(m_def.key);
        for (int i = 0; i < rowCount(); ++i)
            if (sameValue(m_rows[size_t(i)].values[k], keepKey)) {
                current = i;
                break;
            }
    }
    m_current = current;
    // Rows and current row are in place before the first signal, and the details come last because
    // they read the link value from this row.
    setState(State::Browse);
    Q_EMIT rowsReset();
    Q_EMIT currentRowChanged(m_current);
    notifyDetails();
}

// --- values ----------------------------------------------------------------------------------------------

void EditableDataset::setCurrentRow(int row)
{
    if (!isOpen() || row < 0 || row >= rowCount())
        throw DatasetError(QStringLiteral("Ligne %1 hors de %2").arg(row).arg(m_def.table));
    if (row == m_current)
        return;
    // post writes the row at m_current, so it must precede the move. If it throws, the dataset
    // stays on the pending row.
    if (hasPendingChanges())
        post();
    m_current = row;
    Q_EMIT currentRowChanged(m_current);
    notifyDetails();
}

// An open dataset without rows gives null; a closed one raises an error through requireColumn.
QVariant EditableDataset::value(const QString &column) const
{
    const int c = requireColumn(column);
    return m_current < 0 ? QVariant() : m_rows[size_t(m_current)].values[c];
}

QVariant EditableDataset::value(int row, const QString &column) const
{
    const int c = requireColumn(column);
    if (row < 0 || row >= rowCount())
        throw DatasetError(QStringLiteral("Ligne %1 hors de %2").arg(row).arg(m_def.table));
    return m_rows[size_t(row)].values[c];
}

// The flag means assigned, not different: storing the same value again counts as modified,
// although post leaves that column out of an UPDATE.
bool EditableDataset::isModified(const QString &column) const
{
    const int c = requireColumn(column);
    return hasPendingChanges() && m_modified[size_t(c)];
}

bool EditableDataset::isModified() const
{
    return hasPendingChanges() && std::find(m_modified.begin(), m_modified.end(), true) != m_modified.end();
}

void EditableDataset::setValue(const QString &column, const QVariant &value)
{
    const int c = requireColumn(column);
    if (isReadOnly(m_columns[c]))
        throw DatasetError(QStringLiteral("La colonne %1 de %2 est en lecture seule").arg(column, m_def.table));
    // Comes after the column checks, so a refused assignment starts no edit, and before the value
    // is stored, since edit may re-read the row or append a new one.
    if (!hasPendingChanges())
        edit();
    m_rows[size_t(m_current)].values[c] = value;
    m_modified[size_t(c)] = true;
    Q_EMIT valueChanged(m_current, m_columns[c]); // details follow a changed key once it is posted
}

// --- state changes ---------------------------------------------------------------------------------------

void EditableDataset::edit()
{
    if (!isOpen())
        throw DatasetError(QStringLiteral("Le jeu de données %1 n'est pas ouvert").arg(m_def.table));
    if (hasPendingChanges())
        return;
    if (isEmpty()) {
        insert();
        return;
    }
    // The re-read precedes the copy into m_original, so cancel restores the fresh values and post
    // compares against them.
    if (m_refreshBeforeEdit)
        rereadCurrent();
    m_original = m_rows[size_t(m_current)].values;
    m_modified.assign(size_t(m_columns.size()), false);
    setState(State::Edit);
}

void EditableDataset::insert()
{
    if (!isOpen())
        throw DatasetError(QStringLiteral("Le jeu de données %1 n'est pas ouvert").arg(m_def.table));
    if (hasPendingChanges())
        post();
    Row row;
    for (int c = 0; c < m_columns.size(); ++c)
        row.values << QVariant();
    // Remembered for cancel, which goes back to this row.
    m_beforeInsert = m_current;
    m_rows.push_back(row);
    m_current = rowCount() - 1;
    m_original.clear();
    m_modified.assign(size_t(m_columns.size()), false);
    setState(State::Insert);
    Q_EMIT rowsReset();
    Q_EMIT currentRowChanged(m_current);

    // Writes directly, without the read-only check or valueChanged of setValue. The flag is what
    // brings the column into the INSERT.
    auto assign = [this](const QString &col, const QVariant &v) {
        const int c = requireColumn(col);
        m_rows[size_t(m_current)].values[c] = v;
        m_modified[size_t(c)] = true;
    };
    // The filter value is assigned after the defaults and wins over a default for the same column.
    // A dataset filtered on its own key does not copy it, which leaves the key to the handler or
    // the server.
    for (auto it = m_def.insertDefaults.cbegin(); it != m_def.insertDefaults.cend(); ++it)
        assign(it.key(), it.value());
    // A row inserted into a filtered dataset belongs to it: a detail's row takes the master's key.
    if (!m_def.filterColumn.isEmpty() && m_def.filterColumn.compare(m_def.key, Qt::CaseInsensitive) != 0 &&
        (m_master || !m_filterValue.isNull()))
        assign(m_def.filterColumn, m_filterValue);
    // Last to assign, and already in insert state, so its values go to the new row and can replace
    // a default or the filter value.
    if (m_afterInsert)
        m_afterInsert(*this);
    // While the new row's link column is null, a detail reads with a null filter and stays without
    // rows until the post brings the key.
    notifyDetails();
}

QVariant EditableDataset::writeValue(int col, const QVariant &v) const
{
    if (v.isNull())
        return QVariant();
    const unsigned type = m_types[size_t(col)];
    // Text " 12.50 " for a numeric column is sent as the exact numeric 12.50, and a double 12.35
    // as the text 12.35 with a decimal point whatever the user's locale. Other column types take
    // the value unchanged.
    if (type != kNumeric && type != kMoney)
        return v;
    // Exact numerics travel as decimal text. A double from an editor is written as its shortest
    // decimal form, the digits the user typed, not as a binary float parameter.
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return QVariant::fromValue(pg::PgNumeric{QLocale::c().toString(v.toDouble(), 'g', QLocale::FloatingPointShortest)});
    case QMetaType::QString: // money text keeps its currency sign: the server reads it as typed
        return type == kNumeric ? QVariant::fromValue(pg::PgNumeric{v.toString().trimmed()}) : v;
    default:
        return v;
    }
}

void EditableDataset::post(const PostHook &hook)
{
    if (!hasPendingChanges())
        throw DatasetError(QStringLiteral("Rien à enregistrer dans %1 (état %2)").arg(m_def.table, stateName(m_state)));
    // Runs before the columns are collected, so what it assigns is part of the statement.
    if (m_beforePost)
        m_beforePost(*this);
    const bool inserting = m_state == State::Insert;
    const QVariantList &vals = m_rows[size_t(m_current)].values;

    QStringList cols, places;
    pg::PgParams params;
    for (int c = 0; c < m_columns.size(); ++c) {
        if (!m_modified[size_t(c)])
            continue;
        // A value changed from 5 to 8 and back to 5 is not sent. If no column remains there is no
        // statement, the hook does not run, and the row simply returns to browse. An insert sends
        // every assigned column, and a null sent this way replaces the server's default.
        if (!inserting && sameValue(vals[c], m_original[c]))
            continue;
        const QString p = QStringLiteral("v%1").arg(c);
        cols << qi(m_columns[c]);
        places << u':' + p;
        params.set(p, writeValue(c, vals[c]));
    }

    QString sql;
    if (inserting) {
        // SQL has no INSERT with an empty column list, hence the DEFAULT VALUES form.
        sql = cols.isEmpty() ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES RETURNING *").arg(qualifiedTable())
                             : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) RETURNING *")
                                   .arg(qualifiedTable(), cols.join(QStringLiteral(", ")), places.join(QStringLiteral(", ")));
    } else if (!cols.isEmpty()) {
        QStringList sets;
        for (int i = 0; i < cols.size(); ++i)
            sets << cols[i] + QStringLiteral(" = ") + places[i];
        sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3 = :oldkey RETURNING *")
                  .arg(qualifiedTable(), sets.join(QStringLiteral(", ")), qi(m_def.key));
        // The row is found by the key it had when the edit began: changing key 7 to 9 gives SET
        // key = 9 WHERE key = 7.
        params.set(QStringLiteral("oldkey"), m_original[columnIndex(m_def.key)]);
    }

    pg::PgResult returned;
    if (!sql.isEmpty()) {
        auto run = [&] {
            returned = m_conn.exec(sql, params);
            // An UPDATE that matches no row means the key is gone from the server. m_original is
            // empty during an insert, and QList::value then gives a null where an index would be
            // out of range.
            if (returned.rowCount() != 1)
                throw DatasetError(QStringLiteral("La ligne %1 = %2 de %3 n'existe plus")
                                       .arg(m_def.key, m_original.value(columnIndex(m_def.key)).toString(), m_def.table));
        };
        // The returned row is applied before the hook so that it can use a new key. State, flags
        // and m_original are still those of the pending row, so after a failure the post can be
        // tried again.
        if (hook) {
            // The hook sees the row as the server returned it; on its failure the row goes back.
            pg::PgTransaction tx(m_conn);
            run();
            const QVariantList before = m_rows[size_t(m_current)].values;
            applyReturned(returned, m_current);
            try {
                hook(*this, inserting);
                tx.commit();
            } catch (...) {
                m_rows[size_t(m_current)].values = before;
                throw;
            }
        } else {
            run();
        }
    }

    // Only now, with the row written, does the dataset leave its state.
    if (!returned.isNull())
        applyReturned(returned, m_current);
    if (!m_def.select.isEmpty() && !returned.isNull()) {
        // Joined read-only columns are re-read through the dataset's own query.
        const QString s = QStringLiteral("SELECT * FROM (") + m_def.select + QStringLiteral("\n) AS d WHERE d.") +
                          qi(m_def.key) + QStringLiteral(" = :key");
        // RETURNING gives only the written table's columns. The key is the one just applied, and
        // the filter is left out, so a row that no longer matches it is still found. Without
        // exactly one row, the returned values stand.
        const pg::PgResult again = m_conn.exec(s, pg::PgParams{{QStringLiteral("key"), key()}});
        if (again.rowCount() == 1)
            applyReturned(again, m_current);
    }
    // Opened on -1 for a new record, the filter becomes 42 once the INSERT returns key 42; with -1
    // the next refresh would find no row. It is set before the signals, whose slots may refresh.
    if (inserting && m_master == nullptr && m_def.filterColumn.compare(m_def.key, Qt::CaseInsensitive) == 0)
        m_filterValue = key(); // a master stays on its new row at the next refresh
    m_original.clear();
    m_modified.assign(size_t(m_columns.size()), false);
    setState(State::Browse);
    // The empty column name stands for the whole row, as the server may have changed any column.
    Q_EMIT valueChanged(m_current, QString());
    Q_EMIT posted(m_current, inserting);
    // Read by masterRowChanged to tell a new key from a move. Left set after an error, it would
    // make a later move give its key to a detail row that should be cancelled.
    m_notifyingInsert = inserting;
    try {
        notifyDetails();
    } catch (...) {
        m_notifyingInsert = false;
        throw;
    }
    m_notifyingInsert = false;
}

void EditableDataset::rereadCurrent()
{
    pg::PgParams params;
    params.set(QStringLiteral("key"), key());
    const pg::PgResult r = m_conn.exec(rowsSelect() + QStringLiteral(" WHERE d.") + qi(m_def.key) + QStringLiteral(" = :key"), params);
    // Raised before the state changes, so the dataset stays in browse with its old values.
    if (r.rowCount() == 0)
        throw DatasetError(QStringLiteral("La ligne %1 = %2 de %3 n'existe plus").arg(m_def.key, key().toString(), m_def.table));
    applyReturned(r, m_current);
    Q_EMIT valueChanged(m_current, QString());
}

// Needs at least one row in r. Columns are matched by name, since the table's order may differ
// from the SELECT's; joined columns missing from r keep their values, and unknown ones are
// skipped.
void EditableDataset::applyReturned(const pg::PgResult &r, int row)
{
    QVariantList &vals = m_rows[size_t(row)].values;
    for (int c = 0; c < r.columnCount(); ++c) {
        const int mine = columnIndex(r.columnName(c));
        if (mine >= 0)
            vals[mine] = r.value(0, c);
    }
}

// Does nothing in browse or closed state.
void EditableDataset::cancel()
{
    if (m_state == State::Edit) {
        m_rows[size_t(m_current)].values = m_original;
        m_original.clear();
        m_modified.assign(size_t(m_columns.size()), false);
        setState(State::Browse);
        Q_EMIT valueChanged(m_current, QString());
        notifyDetails();
    } else if (m_state == State::Insert) {
        m_rows.erase(m_rows.begin() + m_current);
        // With three rows and row 1 current, the insert sits at index 3 and cancelling it returns
        // to 1. A dataset that was empty returns to -1.
        m_current = m_rows.empty() ? -1 : std::clamp(m_beforeInsert, 0, rowCount() - 1);
        m_modified.assign(size_t(m_columns.size()), false);
        setState(State::Browse);
        Q_EMIT rowsReset();
        Q_EMIT currentRowChanged(m_current);
        notifyDetails();
    }
}

void EditableDataset::deleteCurrent()
{
    // The server has no such row yet, so no DELETE is sent.
    if (m_state == State::Insert) {
        cancel();
        return;
    }
    // Restores the original values first, so that key() below is the stored key and not an edited
    // one.
    if (m_state == State::Edit)
        cancel();
    if (!isOpen() || m_current < 0)
        throw DatasetError(QStringLiteral("Aucune ligne à supprimer dans %1").arg(m_def.table));
    const QString sql = QStringLiteral("DELETE FROM %1 WHERE %2 = :key").arg(qualifiedTable(), qi(m_def.key));
    m_conn.exec(sql, pg::PgParams{{QStringLiteral("key"), key()}});
    // Reached only when the DELETE did not throw, so a refused deletion keeps the row in memory.
    m_rows.erase(m_rows.begin() + m_current);
    // The next row moves into the freed index: of rows 0 to 2, deleting 1 leaves 1 current, while
    // deleting 2 steps back to 1.
    m_current = m_rows.empty() ? -1 : std::min(m_current, rowCount() - 1);
    Q_EMIT rowsReset();
    Q_EMIT currentRowChanged(m_current);
    notifyDetails();
    // Emitted last, when this dataset and its details are already on their new rows.
    Q_EMIT deleted();
}

} // namespace dataset
