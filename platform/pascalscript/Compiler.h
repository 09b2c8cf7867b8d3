#pragma once
// Internal: the one-pass compiler from source text to a Program.

#include "platform/pascalscript/Nodes.h"

namespace pascalscript {

class Compiler
{
public:
    // Fills out (on success) and messages (always).
    static bool compile(Script &script, const QString &source, std::unique_ptr<Program> &out,
                        QList<CompilerMessage> &messages);
    struct Impl;
};

} // namespace pascalscript
