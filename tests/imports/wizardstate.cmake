# The wizard's pages and buttons as a table, and its file list (no window, no database).
tarsel_test(imports_wizardstate_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/wizard/SalesWizardStateTest.cpp
            ${CMAKE_CURRENT_LIST_DIR}/wizard/SalesFileListTest.cpp LIBS tarsel_imports)
