#pragma once
// The program's one writer of tabular files: typed rows to a delimited text file (CSV, one line per
// row) or to an XLSX workbook (one worksheet row per row). The CSV statements of the statements
// subsystem rely on the exact bytes written here: do not change them.
//
// Typical use: set FWantExcel, FFileName (and FDelimiter, FCsvUTF8); Add* every column; WriteHeader;
// per row NewLine + SetValue...; SaveFile. The workbook is kept in memory until SaveFile, so a
// failed save can be retried under another name and sheets can be renamed at any time.

#include "platform/error/Error.h"

#include <QChar>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <vector>

namespace workbook { class WorkbookWriter; }

// Ordinary errors of the exporter (unknown field, unknown type, file errors).
class EBrellExporter : public tarsel::Error
{
public:
    using Error::Error;
};

class TExportField
{
public:
    QString FName;   // token, lower-cased (A to Z only)
    QChar FType;     // 'S', 'I', 'F', 'D', 'B'
    QString FHeader;
    QVariant FValue; // Null when not set

    // CSV text of FValue (before quoting). Throws EBrellExporter for an unknown type and
    // EConvertError when the value does not convert to the field's type.
    QString Write() const;
};

class TBrellExporter
{
public:
    TBrellExporter();
    ~TBrellExporter();
    TBrellExporter(const TBrellExporter &) = delete;
    TBrellExporter &operator=(const TBrellExporter &) = delete;

    QChar FDelimiter = QChar(9);
    bool FWantExcel = false;
    QString FFileName;
    std::vector<TExportField *> FFields; // owned; read only
    bool FCsvUTF8 = true;                // false: Windows-1252 without byte order mark

    TExportField *AddField(QChar AType, const QString &Atoken, const QString &Aheader);
    TExportField *AddString(const QString &Atoken, const QString &Aheader) { return AddField(u'S', Atoken, Aheader); }
    TExportField *AddInteger(const QString &Atoken, const QString &Aheader) { return AddField(u'I', Atoken, Aheader); }
    TExportField *AddFloat(const QString &Atoken, const QString &Aheader) { return AddField(u'F', Atoken, Aheader); }
    TExportField *AddDate(const QString &Atoken, const QString &Aheader) { return AddField(u'D', Atoken, Aheader); }
    TExportField *AddBoolean(const QString &Atoken, const QString &Aheader) { return AddField(u'B', Atoken, Aheader); }

    void WriteHeader();
    void SetValue(const QString &Atoken, const QVariant &AValue);
    QVariant GetValue(const QString &Atoken) const;
    void NewLine();
    void WriteRaw(const QString &s);
    void SaveFile();
    void ClearFields();
    void NewSheet(const QString &title);
    void SetSheetTitle(const QString &title);

    // The CSV lines written so far (without line ends), for tests and callers that inspect them.
    const QStringList &csvLines() const { return sl; }

    // Token folding and field quoting as the file format fixes them.
    static QString LowerToken(const QString &token);
    QString Quote(const QString &text) const;

private:
    void writePendingRow();
    void writeRow(bool header);
    TExportField *findField(const QString &lowered) const;
    void freeFields();
    void saveXlsx();
    void saveCsv();

    QStringList sl;
    std::unique_ptr<workbook::WorkbookWriter> XLS;
    int m_dateFormat = 0;
    bool ValuesAdded = false;
    int ExcelLineNumber = 0;
    int CurrentSheet = 0;
};
