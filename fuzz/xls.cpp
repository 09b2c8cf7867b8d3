// .xls reader on raw bytes.
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    fuzz::readWorkbook(fuzz::writeTemp(QStringLiteral("input.xls"), fuzz::bytes(data, size)));
    return 0;
}
