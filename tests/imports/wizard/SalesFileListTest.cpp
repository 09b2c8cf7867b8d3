// AddFileOrDir on a real tree: nested folders, archives and PDFs skipped in any case of letters, a file
// dropped twice listed once, a link back to a parent folder not walked for ever, and the current folder
// of the process untouched (later lookups relative to it must still work).
#include "imports/SalesFileList.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <filesystem>

namespace {

void touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

TEST(SalesFileList, FolderWalkSkipsArchivesAndLinkLoops)
{
    QTemporaryDir tmp;
    const QString root = tmp.filePath("drop");
    for (const char *name : {"a.csv", "sub/b.xlsx", "sub/deeper/c.txt", "sub/x.Zip", "y.PDF", "z.pdf.csv"})
        touch(root + "/" + name);
    std::filesystem::create_directory_symlink(root.toStdString(), (root + "/sub/loop").toStdString());
    const QString before = QDir::currentPath();

    TSalesFileList list;
    list.AddFileOrDir(root);
    const QStringList got = list.paths();
    EXPECT_EQ(QSet<QString>(got.begin(), got.end()),
              (QSet<QString>{root + "/a.csv", root + "/sub/b.xlsx", root + "/sub/deeper/c.txt", root + "/z.pdf.csv"}));
    EXPECT_EQ(QDir::currentPath(), before);

    // Dropping a listed file again adds nothing and keeps the current row; a new one becomes current.
    list.setCurrent(0);
    list.AddFileOrDir(root + "/sub/b.xlsx");
    EXPECT_EQ(list.rows().size(), 4);
    EXPECT_EQ(list.current(), 0);
    touch(root + "/new.csv");
    list.AddFileOrDir(root + "/new.csv");
    EXPECT_EQ(list.rows().size(), 5);
    EXPECT_EQ(list.current(), 4);
    EXPECT_EQ(list.rows().last().idfile, 5);
    // The key counter goes on after a removal: keys are never given twice.
    list.removeCurrent();
    list.AddSingleFile(root + "/other.csv");
    EXPECT_EQ(list.rows().last().idfile, 6);
}

} // namespace
