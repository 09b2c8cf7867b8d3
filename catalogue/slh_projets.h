#pragma once
#include "catalogue/slh_common.h"

std::unique_ptr<TSLTable> CreateSLTable_Projets();

class TSmartListHelper_Projets
{
public:
    static std::unique_ptr<TSLTable> CreateSLTable() { return CreateSLTable_Projets(); }
    // every field is a column of projets
    static void AddFieldCallback(TfrmSmartList *, QString &) {}
};
