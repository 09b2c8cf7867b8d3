#pragma once
// A small BIFF8 (.xls) writer for tests and benchmarks: what office programs cannot be made to write
// (MULRK, the 1904 date system, a shared string split across CONTINUE records, damaged records)
// and large generated workbooks. The Workbook stream is built in memory and stored in an OLE2
// compound file through libgsf.

#include <QByteArray>
#include <QHash>
#include <QString>

#include <utility>
#include <vector>

namespace wbtest {

class Biff8Writer {
public:
    explicit Biff8Writer(bool date1904 = false);

    int addFormat(const QString &code);   // a custom number format id, from 164
    int addXf(int formatId);              // a cell format using a number format; XF 0 is General
    int addSheet(const QString &name);

    void number(int sheet, int row, int col, double value, int xf = 0);
    void rk(int sheet, int row, int col, quint32 rk, int xf = 0);
    void mulrk(int sheet, int row, int firstCol, const std::vector<std::pair<int, quint32>> &xfAndRk);
    void text(int sheet, int row, int col, const QString &text, int xf = 0);        // LABELSST
    void inlineText(int sheet, int row, int col, const QString &text, int xf = 0);  // LABEL
    void boolErr(int sheet, int row, int col, quint8 value, bool isError, int xf = 0);
    // FORMULA with a cached number, or with result bytes 0..2 of a special value (type 0 string,
    // 1 Boolean, 2 error, 3 empty): a string result is followed by its STRING record.
    void formula(int sheet, int row, int col, double value, int xf = 0);
    void formulaSpecial(int sheet, int row, int col, quint8 type, quint8 value, int xf = 0);
    void formulaString(int sheet, int row, int col, const QString &text, int xf = 0);
    void record(int sheet, quint16 id, const QByteArray &payload);   // any record, as given
    void raw(int sheet, const QByteArray &bytes);                     // bytes as they stand

    static quint32 rkInteger(qint32 v, bool hundredths = false) { return quint32(v) << 2 | 2u | (hundredths ? 1u : 0u); }
    static quint32 rkDouble(double v, bool hundredths = false);   // the high 30 bits of the double

    int maxRecordData = 8224;   // shared strings go on in CONTINUE records past this size
    bool widenContinuations = false;   // a string's characters go on in UTF-16 after a CONTINUE

    QByteArray stream() const;                       // the Workbook stream
    void save(const QString &path) const;            // throws std::runtime_error
    static void saveStream(const QString &path, const QByteArray &stream, const char *name = "Workbook");

private:
    static QByteArray rec(quint16 id, const QByteArray &payload);
    QByteArray cellHead(int row, int col, int xf) const;
    QByteArray sst() const;

    bool m_1904;
    std::vector<std::pair<int, QString>> m_formats;
    std::vector<int> m_xfs;
    std::vector<QString> m_sheetNames;
    std::vector<QByteArray> m_sheets;
    std::vector<QString> m_strings;
    QHash<QString, int> m_stringIndex;
    int m_references = 0;
};

}  // namespace wbtest
