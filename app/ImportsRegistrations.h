#pragma once
// The windows of the imports behind the main window's actions: the import list, the duplicate sales,
// and the matching window of one import (opened by the import list).

void RegisterImportsWindows();
