// Delimited and fixed-width import: the input is a distributor's file run through a sample filter of
// data/Filters (TARSEL_FUZZ_FILTER, the file named with TARSEL_FUZZ_SUFFIX). The run ends, or ends
// with the message of a refused file.
#include "fuzz/FuzzSupport.h"

#include "platform/text/Currency.h"
#include "importer/FilterScriptHost.h"
#include "importer/brellImporter.h"
#include "imports/SalesLevel.h"

#include <QFile>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    static const QByteArray filter = [] {
        QFile f(QStringLiteral(TARSEL_FUZZ_FILTER));
        if (!f.open(QIODevice::ReadOnly))
            fuzz::fail("cannot read the filter", f.fileName());
        return f.readAll();
    }();
    TImporter engine;
    TSalesGlobals globals;
    RegisterSalesLevel(engine, globals);
    InstallFilterScriptHost(engine);
    engine.LoadFilterFromData(filter, QStringLiteral(TARSEL_FUZZ_FILTER));
    engine.AddFileName(fuzz::writeTemp(QStringLiteral("input." TARSEL_FUZZ_SUFFIX), fuzz::bytes(data, size)));
    fuzz::Refusals<EImporterException, EConvertError>::run([&] {
        engine.DoImport(false, 0, {}, {}, [](TImporter *, TImpZone *) {}, {}, {});
    });
    return 0;
}
