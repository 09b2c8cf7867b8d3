#pragma once
// Zip archives holding whole files (backups, the demonstration database): add a file as an entry,
// extract an entry to a file, list the entries. Names are stored in UTF-8 without folders.

#include "platform/error/Error.h"

#include <QString>
#include <QStringList>

namespace ziparchive {

class ZipError : public tarsel::Error
{
public:
    using Error::Error;
};

enum class AddMode { Create, Update };

// Adds sourceFile under entryName, deflated at the highest level. Create makes the archive anew
// (an existing file of that name is replaced only once the new archive is complete); Update adds to
// an existing archive, replacing an entry of the same name.
void addFile(const QString &archive, const QString &entryName, const QString &sourceFile,
             AddMode mode = AddMode::Create);

// Default bound of an extracted entry: large enough for any database dump, small enough to stop an
// archive that claims or inflates to an absurd size.
constexpr qint64 DefaultMaxEntryBytes = qint64(64) << 30;

// Extracts entryName (exact name) to destFile. Nothing replaces destFile unless the whole entry was
// read and checked: a missing entry, a read error or an entry larger than maxBytes throws and leaves
// any existing destFile as it was.
void extractEntry(const QString &archive, const QString &entryName, const QString &destFile,
                  qint64 maxBytes = DefaultMaxEntryBytes);

// Entry names in archive order.
QStringList listEntries(const QString &archive);

} // namespace ziparchive
