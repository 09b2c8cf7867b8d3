// An onpost-like script run once per record, as an import of 200,000 lines does.

#include "platform/pascalscript/PascalScript.h"

#include <benchmark/benchmark.h>

using namespace pascalscript;

// Compiles one script outside the timed loop, then for each iteration sets its variables through
// their handles, executes it and reads the title back. The measured cost is therefore that of a
// record, without compilation. A compile or run error ends the benchmark with the script's own
// message.
static void BM_RecordScript(benchmark::State &state)
{
    Script s;
    // The script tests t <> '' before t[1]; short-circuiting keeps an empty string from being
    // indexed.
    s.options().booleanShortCircuit = true;
    const VariableHandle title = s.registerVariable(QStringLiteral("title"), QStringLiteral("string"));
    const VariableHandle qty = s.registerVariable(QStringLiteral("qty"), QStringLiteral("integer"));
    const VariableHandle amount = s.registerVariable(QStringLiteral("amount"), QStringLiteral("double"));
    const VariableHandle code = s.registerVariable(QStringLiteral("rates.code"), QStringLiteral("string"));
    s.registerVariable(QStringLiteral("value"), QStringLiteral("variant"));
    s.registerFunction(QStringLiteral("function GetString(name:String):String;"), [](NativeCall &c) { c.setResult(QStringLiteral("EUR")); });
    const bool ok = s.compile(QStringLiteral(
        "var i: Integer; t: string;\n"
        "begin\n"
        "  t := Trim(title);\n"
        "  if (t <> '') and (t[1] = '#') then Delete(t, 1, 1);\n"
        "  for i := 1 to Length(t) do\n"
        "    if t[i] in ['a'..'z'] then t[i] := Chr(Ord(t[i]) - 32);\n"
        "  title := t;\n"
        "  if qty = 0 then qty := 1;\n"
        "  if GetString('rates.code') = 'EUR' then amount := amount * 1.0 else amount := amount / 2;\n"
        "  case Copy(title, 1, 3) of 'THE': qty := qty * 2; 'LES': qty := qty * 3; end;\n"
        "end."));
    if (!ok) {
        state.SkipWithError(s.messagesReport().toStdString().c_str());
        return;
    }
    qint64 n = 0;
    for (auto _ : state) {
        // The script overwrites title, qty and amount, so they are set again each time. With n = 3
        // the title becomes "THE SONG OF THE NIGHT 3" and takes the 'THE' branch, turning qty 3
        // into 6; a qty of 0 first becomes 1, then 2.
        s.setValue(title, Value::fromString(QStringLiteral("  the song of the night %1 ").arg(n & 7)));
        s.setValue(qty, Value::fromInt(n & 3));
        s.setValue(amount, Value::fromFloat(1.5));
        s.setValue(code, Value::fromString(QStringLiteral("EUR")));
        if (!s.execute()) {
            state.SkipWithError(s.lastError().toString().toStdString().c_str());
            return;
        }
        benchmark::DoNotOptimize(s.value(title));
        ++n;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RecordScript);
