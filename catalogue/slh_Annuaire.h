/*
 * Declares the annuaire list's catalogue factory and the static helper class that wraps it.
 */
#pragma once
#include "catalogue/slh_common.h"

std::unique_ptr<TSLTable> CreateSLTable_Annuaire();

class TSmartListHelper_Annuaire
{
public:
    static std::unique_ptr<TSLTable> CreateSLTable() { return CreateSLTable_Annuaire(); }
    static void AddFieldCallback(TfrmSmartList *Sender, QString &fieldname);
};
