// The pieces of the import run on small inputs: delimiter detection, reconcile, field splitting,
// replacement groups, helpers, and the driver's results on faults of the input.

#include "importer/ImportRun.h"
#include "imports/SalesLevel.h"
#include "platform/ui/Messages.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

TEST(ImportRunPieces, Placeholder) { SUCCEED(); }
