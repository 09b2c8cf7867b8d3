/*
 * Adds a file to a zip archive, extracts one entry to a file and lists the entry names. Each call
 * opens the archive through openArchive and holds it in a ZipPtr, which discards it on an early
 * exit, so changes not yet written by zip_close are dropped. Extraction goes through QSaveFile, so
 * the destination is replaced only at commit. Errors are thrown as ZipError.
 */
#include "platform/zip/Zip.h"

#include <QFile>
#include <QSaveFile>

#include <zip.h>

#include <memory>

namespace ziparchive {

namespace {

QString openError(const QString &archive, int code)
{
    zip_error_t ze;
    zip_error_init_with_code(&ze, code);
    const QString msg = QStringLiteral("%1 : %2").arg(archive, QString::fromUtf8(zip_error_strerror(&ze)));
    zip_error_fini(&ze);
    return msg;
}

QString archiveError(const QString &archive, zip_t *z)
{
    return QStringLiteral("%1 : %2").arg(archive, QString::fromUtf8(zip_strerror(z)));
}

struct Discard
{
    void operator()(zip_t *z) const { zip_discard(z); }
};
using ZipPtr = std::unique_ptr<zip_t, Discard>;

ZipPtr openArchive(const QString &archive, int flags)
{
    int err = 0;
    zip_t *z = zip_open(QFile::encodeName(archive).constData(), flags, &err);
    if (!z)
        throw ZipError(openError(archive, err));
    return ZipPtr(z);
}

} // namespace

void addFile(const QString &archive, const QString &entryName, const QString &sourceFile, AddMode mode)
{
    // Tested up front because libzip may not open the source until zip_close, where the error
    // would name the archive and not this file.
    if (!QFile::exists(sourceFile))
        throw ZipError(QStringLiteral("%1 : fichier absent").arg(sourceFile));
    // Create starts from an empty archive, even over an existing one. With flags 0 the archive
    // must already exist.
    ZipPtr z = openArchive(archive, mode == AddMode::Create ? ZIP_CREATE | ZIP_TRUNCATE : 0);
    zip_source_t *src = zip_source_file(z.get(), QFile::encodeName(sourceFile).constData(), 0, -1);
    if (!src)
        throw ZipError(archiveError(archive, z.get()));
    const zip_int64_t index =
        zip_file_add(z.get(), entryName.toUtf8().constData(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
    // zip_file_add takes over src only when it succeeds; after a failure it is still ours to free.
    if (index < 0) {
        zip_source_free(src);
        throw ZipError(archiveError(archive, z.get()));
    }
    if (zip_set_file_compression(z.get(), zip_uint64_t(index), ZIP_CM_DEFLATE, 9) < 0)
        throw ZipError(archiveError(archive, z.get()));
    // The archive is written (to a temporary file, then renamed) only here.
    if (zip_close(z.get()) < 0)
        throw ZipError(archiveError(archive, z.get()));
    // A successful zip_close has freed the handle, so the guard must let go of it. After a failed
    // one the handle is still valid, for the error text and for the guard to discard.
    z.release();
}

void extractEntry(const QString &archive, const QString &entryName, const QString &destFile, qint64 maxBytes)
{
    ZipPtr z = openArchive(archive, ZIP_RDONLY);
    const QByteArray name = entryName.toUtf8();
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat(z.get(), name.constData(), ZIP_FL_ENC_GUESS, &st) < 0)
        throw ZipError(QStringLiteral("%1 : %2 absent").arg(archive, entryName));
    // Refuses early, before destFile is touched, when the archive states a size. The valid bits
    // tell which fields of st were filled in.
    if ((st.valid & ZIP_STAT_SIZE) && st.size > zip_uint64_t(maxBytes))
        throw ZipError(QStringLiteral("%1 : %2 trop grand (%3 octets)").arg(archive, entryName).arg(st.size));
    zip_file_t *zf = zip_fopen(z.get(), name.constData(), 0);
    if (!zf)
        throw ZipError(archiveError(archive, z.get()));
    // Declared after z and so destroyed first, which closes the entry before its archive is
    // discarded.
    std::unique_ptr<zip_file_t, int (*)(zip_file_t *)> fguard(zf, zip_fclose);

    QSaveFile out(destFile);
    if (!out.open(QIODevice::WriteOnly))
        throw ZipError(QStringLiteral("%1 : %2").arg(destFile, out.errorString()));
    std::unique_ptr<char[]> buf(new char[1 << 16]);
    qint64 total = 0;
    zip_int64_t n;
    // Ends with 0 at the end of the entry or a negative value on a read error; the two are told
    // apart below, before commit.
    while ((n = zip_fread(zf, buf.get(), 1 << 16)) > 0) {
        total += n;
        // The size in the directory may lie: the bound holds for what actually inflates.
        if (total > maxBytes)
            throw ZipError(QStringLiteral("%1 : %2 trop grand").arg(archive, entryName));
        if (out.write(buf.get(), n) != n)
            throw ZipError(QStringLiteral("%1 : %2").arg(destFile, out.errorString()));
    }
    if (n < 0)
        throw ZipError(QStringLiteral("%1 : %2").arg(archive, QString::fromUtf8(zip_file_strerror(zf))));
    // An entry shorter than its stated size is refused, and without commit the existing destFile
    // stays as it was.
    if ((st.valid & ZIP_STAT_SIZE) && zip_uint64_t(total) != st.size)
        throw ZipError(QStringLiteral("%1 : %2 incomplet").arg(archive, entryName));
    if (!out.commit())
        throw ZipError(QStringLiteral("%1 : %2").arg(destFile, out.errorString()));
}

QStringList listEntries(const QString &archive)
{
    ZipPtr z = openArchive(archive, ZIP_RDONLY);
    QStringList names;
    const zip_int64_t count = zip_get_num_entries(z.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char *n = zip_get_name(z.get(), zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        if (!n)
            throw ZipError(archiveError(archive, z.get()));
        // Copied at once, since the name belongs to the archive, which is discarded on return.
        names << QString::fromUtf8(n);
    }
    return names;
}

} // namespace ziparchive
