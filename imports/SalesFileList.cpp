/*
 * Builds the list of files to import from single paths or whole folders and tracks the current
 * row; each addition ends in AddSingleFile, which filters and removes duplicates.
 */
#include "imports/SalesFileList.h"

#include <QStringList>

#include <filesystem>
#include <system_error>

void TSalesFileList::AddFileOrDir(const QString &path)
{
    namespace fs = std::filesystem;
    const fs::path root(path.toStdString());
    std::error_code ec;
    // With an error code this returns false instead of throwing, so a missing or unreadable path
    // is listed as a file.
    if (!fs::is_directory(root, ec)) {
        AddSingleFile(path);
        return;
    }
    // Without follow_directory_symlink a linked folder is listed, not entered.
    for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        if (it->is_directory(ec))
            continue;
        AddSingleFile(QString::fromStdString(it->path().string()));
    }
}

void TSalesFileList::AddSingleFile(const QString &path)
{
    const QString upper = path.toUpper();
    if (upper.endsWith(QLatin1String(".ZIP")) || upper.endsWith(QLatin1String(".PDF")))
        return;
    for (const TSalesFileEntry &e : std::as_const(m_rows))
        if (e.Filename == path)
            return;
    // Keys start at 1 and are not reused, since neither removeCurrent nor clear resets the
    // counter.
    m_rows.append({++m_idFileAutoInc, path});
    m_current = int(m_rows.size()) - 1;
}

void TSalesFileList::removeCurrent()
{
    if (m_current < 0 || m_current >= m_rows.size())
        return;
    m_rows.removeAt(m_current);
    // Removing the last of three rows moves the current row from 2 to 1; removing the only row
    // gives -1.
    if (m_current >= m_rows.size())
        m_current = int(m_rows.size()) - 1;
}

QStringList TSalesFileList::paths() const
{
    QStringList list;
    for (const TSalesFileEntry &e : m_rows)
        list << e.Filename;
    return list;
}
