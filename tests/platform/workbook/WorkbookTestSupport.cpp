/*
 * Builds the files the workbook tests open and reduces reading them to plain values. Archive parts
 * are gathered in a map keyed by part name, folder files first and parts in memory over them, then
 * written as one zip; reading goes from an opened workbook through a row reader into a vector.
 * Failures of the file system or of libzip become std::runtime_error, while errorOf catches only
 * WorkbookError, so a broken setup is never taken for the message under test.
 */
#include "tests/platform/workbook/WorkbookTestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>
#include <map>
#include <stdexcept>
#include <zip.h>

namespace wbtest {

QString fixture(const QString &relative)
{
    return QStringLiteral(TARSEL_FIXTURES "/workbook/") + relative;
}

void zipParts(const std::vector<std::pair<QString, QByteArray>> &parts, const QString &out, const QString &folder)
{
    std::map<QString, QByteArray> all;
    if (!folder.isEmpty()) {
        QDir base(folder);
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly))
                throw std::runtime_error("cannot read fixture part");
            all[base.relativeFilePath(path)] = f.readAll();
        }
    }
    // Assigned after the folder's files so that an equal name replaces the file's content; of two
    // equal names in `parts` the last one wins.
    for (const auto &[name, data] : parts)
        all[name] = data;
    QFile::remove(out);
    int err = 0;
    zip_t *z = zip_open(QFile::encodeName(out).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z)
        throw std::runtime_error("cannot create zip");
    // libzip keeps pointers to the buffers until zip_close.
    std::vector<QByteArray> keep;
    keep.reserve(all.size());
    for (const auto &[name, data] : all) {
        keep.push_back(data);
        // The last argument, 0, tells libzip not to free the buffer: it stays owned by `keep`.
        zip_source_t *src = zip_source_buffer(z, keep.back().constData(), zip_uint64_t(keep.back().size()), 0);
        if (!src || zip_file_add(z, name.toUtf8().constData(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
            // A source not added stays ours to free, and so does the archive on every failure.
            zip_source_free(src);
            zip_discard(z);
            throw std::runtime_error("cannot add zip entry");
        }
    }
    // zip_close does the writing, and on failure leaves the archive open, hence the discard.
    if (zip_close(z) < 0) {
        zip_discard(z);
        throw std::runtime_error("cannot write zip");
    }
}

void zipFolder(const QString &folder, const QString &out)
{
    zipParts({}, out, folder);
}

QByteArray writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write test file");
    return bytes;
}

std::vector<workbook::Row> readAll(const workbook::Workbook &book, int sheet)
{
    std::vector<workbook::Row> rows;
    auto reader = book.rows(sheet);
    workbook::Row r;
    while (reader->next(r))
        rows.push_back(r);
    return rows;
}

void readEverything(const QString &path, const workbook::OpenOptions &options)
{
    auto book = workbook::Workbook::open(path, options);
    for (int s = 0; s < book->sheetCount(); ++s)
        readAll(*book, s);
}

QString errorOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const workbook::WorkbookError &e) {
        return e.message();
    }
    return QStringLiteral("<no error>");
}

}  // namespace wbtest
