// .ods reader: whole files, or XML parts put into a small spreadsheet (default part: content.xml).
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    fuzz::readWorkbook(fuzz::workbookInput(fuzz::bytes(data, size), QStringLiteral("ods"), QStringLiteral("sample_ods"),
                                           QStringLiteral("content.xml")));
    return 0;
}
