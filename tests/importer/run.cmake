# Import run: golden cases of tarsel-importcheck over tests/fixtures/import (a folder per case), and
# the run's pieces (delimiters, reconcile, helpers, failure actions, driver results) on small inputs.
tarsel_test(importer_run_golden_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/run/ImportGoldenTest.cpp LIBS Qt6::Core)
add_dependencies(importer_run_golden_tests tarsel-importcheck)
tarsel_test(importer_run_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/run/ImportRunTest.cpp LIBS tarsel_imports)
