// Script compiler and interpreter: any source compiles or is refused with messages, and any compiled
// program runs to its end or stops with a run error; nothing is thrown out of either.
#include "fuzz/FuzzSupport.h"
#include "platform/pascalscript/PascalScript.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    pascalscript::Script script;
    script.options().stepBudget = 200'000;   // endless loops end quickly, still through the budget
    script.registerFunction(QStringLiteral("function Echo(s: String): String;"),
                            [](pascalscript::NativeCall &call) { call.setResult(call.arg(0)); });
    script.registerVariable(QStringLiteral("value"), QStringLiteral("variant"));
    if (!script.compile(QString::fromUtf8(fuzz::bytes(data, size))))
        return 0;
    if (!script.execute() && script.lastError().kind == pascalscript::RunError::Kind::None)
        fuzz::fail("failed run without an error", QString());
    return 0;
}
