#pragma once
// One part of a zip archive (a workbook's sheet XML, its styles), for tests that check what the
// reader does not report.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <zip.h>

namespace wbtest {

// The part's bytes; empty when the archive or the part is missing.
inline QByteArray zipEntry(const QString &path, const char *name)
{
    int err = 0;
    zip_t *z = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &err);
    if (!z)
        return {};
    QByteArray out;
    if (zip_file_t *f = zip_fopen(z, name, 0)) {
        char buf[4096];
        zip_int64_t n;
        while ((n = zip_fread(f, buf, sizeof buf)) > 0)
            out.append(buf, qsizetype(n));
        zip_fclose(f);
    }
    zip_discard(z);
    return out;
}

} // namespace wbtest
