#pragma once
// What the fuzz harnesses share. Each harness defines LLVMFuzzerTestOneInput; built with libFuzzer it is
// a fuzzer, built with the normal compiler FuzzSupport.cpp gives it a main that replays files and
// folders of inputs (the regression inputs ctest replays at every run).
//
// A harness's oracle: an input ends normally or with one of the refusals the code under test is meant
// to give (an exception carrying a message for the user). Anything else escapes the harness: a crash,
// a sanitizer report, an exception of another kind (std::bad_alloc included), a disagreement the
// harness checks for (fuzz::fail), a run past the time or memory guard.

#include <QByteArray>
#include <QString>
#include <QVector>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <type_traits>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace fuzz {

// A Qt application object and the C number locale, made once; the engine's message boxes are
// swallowed (a harness has no window).
void init();

QByteArray bytes(const uint8_t *data, size_t size);

// A file of this process under the temporary folder, rewritten by each input (suffix names its kind:
// "x.xlsx"). Returns its path.
QString writeTemp(const QString &name, const QByteArray &content);

// A workbook input: the bytes of a file when they begin as a zip or OLE2 file does, else parts put into
// the workbook of templateFolder (under tests/fixtures/workbook): "--part NAME" lines start each part,
// and an input without one is the part defaultPart. Returns the path of the file to open.
QString workbookInput(const QByteArray &input, const QString &suffix, const QString &templateFolder,
                      const QString &defaultPart);
// Reads every row of every sheet, forward and through SheetRows, and checks what Workbook.h promises:
// rows in increasing index order within the sheet's limits, no row wider than the column limit.
// A WorkbookError is the refusal expected of a damaged file.
void readWorkbook(const QString &path);

// Prints what disagreed and aborts: a finding.
[[noreturn]] void fail(const char *what, const QString &detail);

// Refusals<A, B>::run(f) runs f; an exception of type A or B is the clear message the input deserves
// (noted when replaying), any other escapes.
void noteRefusal(const std::exception *e);

template <class... Rs> struct Refusals;
template <> struct Refusals<> {
    template <class F> static void run(F &&f) { f(); }
};
template <class R, class... Rs> struct Refusals<R, Rs...> {
    template <class F> static void run(F &&f)
    {
        try {
            Refusals<Rs...>::run(f);
        } catch (const R &e) {
            if constexpr (std::is_base_of_v<std::exception, R>)
                noteRefusal(&e);
            else
                noteRefusal(nullptr);
        }
    }
};

} // namespace fuzz
