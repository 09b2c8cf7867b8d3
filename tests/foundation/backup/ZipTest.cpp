// The zip layer: round trip, entry list, missing entry, bounded extraction that never clobbers.
#include "platform/zip/Zip.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

// ASSERT_TRUE returns from this helper only, so the calling test still runs on after a failed
// open. WriteOnly empties an existing file first, which lets a test reuse one path for new
// content, and the file is closed on return, before the zip layer reads it.
void writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}
// A file that can't be opened reads as an empty array, so callers compare with non-empty content.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(Zip, AddListExtract)
{
    QTemporaryDir dir;
    const QString zip = dir.filePath("a.zip"), src = dir.filePath("src.sql"), out = dir.filePath("out.sql");
    // 10 bytes repeated 10000 times plus a short non-ASCII tail: just over 100000 bytes, so the
    // archive below must stay under about 10000.
    const QByteArray data = QByteArray("SELECT 1;\n").repeated(10000) + "é\n";
    writeFile(src, data);
    ziparchive::addFile(zip, "backup.sql", src);
    EXPECT_EQ(ziparchive::listEntries(zip), QStringList{"backup.sql"});
    EXPECT_LT(QFile(zip).size(), data.size() / 10); // deflated
    ziparchive::extractEntry(zip, "backup.sql", out);
    EXPECT_EQ(readFile(out), data);

    // Create makes the archive anew; Update adds to it.
    writeFile(src, "other");
    ziparchive::addFile(zip, "second.txt", src);
    EXPECT_EQ(ziparchive::listEntries(zip), QStringList{"second.txt"});
    ziparchive::addFile(zip, "third.txt", src, ziparchive::AddMode::Update);
    EXPECT_EQ(ziparchive::listEntries(zip), (QStringList{"second.txt", "third.txt"}));
}

TEST(Zip, FailuresLeaveTheDestinationAlone)
{
    QTemporaryDir dir;
    const QString zip = dir.filePath("a.zip"), src = dir.filePath("src"), out = dir.filePath("out");
    writeFile(src, QByteArray(100000, 'x'));
    ziparchive::addFile(zip, "big", src);
    writeFile(out, "previous");
    EXPECT_THROW(ziparchive::extractEntry(zip, "backup.sql", out), ziparchive::ZipError);
    // The entry unpacks to 100000 bytes, far above the limit of 1000.
    EXPECT_THROW(ziparchive::extractEntry(zip, "big", out, 1000), ziparchive::ZipError);
    EXPECT_EQ(readFile(out), "previous");
    EXPECT_THROW(ziparchive::listEntries(dir.filePath("none.zip")), ziparchive::ZipError);
    writeFile(dir.filePath("bad.zip"), "not a zip at all");
    EXPECT_THROW(ziparchive::extractEntry(dir.filePath("bad.zip"), "big", out), ziparchive::ZipError);
    // The default mode would make the archive anew, so the listing below proves that a missing
    // source leaves the old archive in place.
    EXPECT_THROW(ziparchive::addFile(zip, "x", dir.filePath("missing")), ziparchive::ZipError);
    EXPECT_EQ(ziparchive::listEntries(zip), QStringList{"big"});
}

} // namespace
