#pragma once
// Registers catalogue references from a workbook pairing UPC codes with references: for each row
// whose UPC is a known "UPC" code of a release, the reference becomes a "REF" code of that release
// (unless some release has it already) and fills the release's empty ref. Each write is posted at
// once: a run stopped by an error keeps what it wrote.
//
// Rows with an empty UPC or reference are skipped and logged (an empty reference would register an
// empty code); a number cell reads as its digits, so a UPC typed as a number matches its code.

#include "platform/pg/PgConnection.h"

#include <QString>

#include <functional>

class TImportRefFromUPC
{
public:
    explicit TImportRefFromUPC(pg::PgConnection &connection);

    std::function<void(const QString &line)> log;
    // Before each data row: its number from 1 and the count of data rows.
    std::function<void(int position, int maximum)> progress;

    // Reads the first sheet of the workbook (row 1 holds headers; column 1 the UPC, column 2 the
    // reference) and registers the references. A file that cannot be read raises the reader's error
    // before anything is written.
    void run(const QString &fileName);

private:
    pg::PgConnection &m_conn;
};
