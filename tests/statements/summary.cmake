# The summary workbook of a run, read back through our reader and its sheet XML.
tarsel_test(statements_summary_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/summary/SummaryWorkbookTest.cpp
  LIBS tarsel_statements tarsel_workbook PkgConfig::LIBZIP)
