#pragma once
// The wizard's file list (vtFiles' keys and paths) and AddFileOrDir: a folder stands for every file
// below it, in the order the file system lists them. The walk never changes the current folder and
// never enters a symbolic link to a folder, so a link loop cannot make it run for ever.

#include <QList>
#include <QString>

struct TSalesFileEntry
{
    int idfile = 0;
    QString Filename;
};

class TSalesFileList
{
public:
    void AddFileOrDir(const QString &path);
    // ".ZIP" and ".PDF" files (any case) are ignored; a path already listed (compared with case) only
    // keeps the current row; otherwise the row is appended and becomes current.
    void AddSingleFile(const QString &path);
    void removeCurrent();
    void clear() { m_rows.clear(); m_current = -1; }

    const QList<TSalesFileEntry> &rows() const { return m_rows; }
    QStringList paths() const;
    int current() const { return m_current; }
    void setCurrent(int row) { m_current = row >= 0 && row < m_rows.size() ? row : -1; }

private:
    QList<TSalesFileEntry> m_rows;
    int m_current = -1;
    int m_idFileAutoInc = 0;
};
