// .xlsx reader: whole files, or XML parts put into a small workbook (default part: the first sheet).
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    fuzz::readWorkbook(fuzz::workbookInput(fuzz::bytes(data, size), QStringLiteral("xlsx"),
                                           QStringLiteral("handmade_xlsx"), QStringLiteral("xl/worksheets/sheet1.xml")));
    return 0;
}
