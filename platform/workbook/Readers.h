#pragma once
// Internal to the workbook layer: one opener per file format, and what the readers share.

#include "platform/workbook/Workbook.h"

#include <QHash>

#include <algorithm>

namespace workbook::detail {

std::unique_ptr<Workbook> openXlsx(const QString &path, const OpenOptions &options);
std::unique_ptr<Workbook> openOds(const QString &path, const OpenOptions &options);
std::unique_ptr<Workbook> openXls(const QString &path, const OpenOptions &options);
// The refusal of an Excel file older than Excel 97, naming its BIFF version (0x0200 to 0x0500).
WorkbookError oldBiffError(const QString &path, quint16 version);

// The non-negative integer a text of decimal digits gives, saturated at limit so that a hostile
// value can neither overflow nor wrap; -1 when the text is not digits alone (blanks around allowed).
std::int64_t parseCount(const char *text, std::int64_t limit);

// A workbook's shared strings, held as UTF-8 in one buffer with an offset per string: about one
// byte per byte of text, where a QString per string costs two bytes a character and a block each.
class StringTable {
public:
    // maxBytes is at most 4 GiB - 1: offsets are 32-bit.
    StringTable(QString path, std::int64_t maxBytes) : m_path(std::move(path)), m_maxBytes(std::min<std::int64_t>(maxBytes, 0xFFFFFFFF)) {}
    void add(const QString &text) { add(text.toUtf8()); }
    void add(const QByteArray &utf8);
    std::size_t size() const { return m_ends.size(); }
    QString at(std::size_t i) const;

private:
    QString m_path;
    std::int64_t m_maxBytes;
    QByteArray m_text;
    std::vector<quint32> m_ends;   // end offset of each string in m_text
};

// How a number format id reads: its code, and whether it is a date or a percent format. custom
// holds the workbook's own codes by id; an id without one is a built-in format.
struct NumberStyle {
    int numFmtId = 0;
    QString code;
    bool date = false;
    bool percent = false;
};
NumberStyle numberStyle(int numFmtId, const QHash<int, QString> &custom);

// Fills a number cell: Date when the style is a date format (serial moved to the 1900 system from
// 1904), Number otherwise; the style's code, id and percent flag.
void setNumberCell(Cell &cell, double value, const NumberStyle *style, bool date1904);

}  // namespace workbook::detail
