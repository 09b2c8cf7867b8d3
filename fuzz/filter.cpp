// Filter loader and the filter scripts: the input is a filter document, optionally followed by a line
// "--8<-- input" and the bytes of a file the loaded filter is then run over. Loading ends with the
// filter in the model or refused with a message; the run ends, or ends with the message of a failure.
#include "fuzz/FuzzSupport.h"

#include "platform/text/Currency.h"
#include "importer/FilterScriptHost.h"
#include "importer/brellImporter.h"
#include "imports/SalesLevel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    const QByteArray input = fuzz::bytes(data, size);
    static const QByteArray cut = "\n--8<-- input\n";
    const qsizetype at = input.indexOf(cut);
    TImporter engine;
    TSalesGlobals globals;
    RegisterSalesLevel(engine, globals);
    InstallFilterScriptHost(engine);
    fuzz::Refusals<EImporterException, EFilterFileError, EConvertError>::run([&] {
        engine.LoadFilterFromData(at < 0 ? input : input.left(at), QStringLiteral("fuzz.tarselsalesfilter"));
        if (at < 0)
            return;
        engine.AddFileName(fuzz::writeTemp(QStringLiteral("input.dat"), input.mid(at + cut.size())));
        engine.DoImport(false, 0, {}, {}, [](TImporter *, TImpZone *) {}, {}, {});
    });
    return 0;
}
