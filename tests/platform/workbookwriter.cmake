tarsel_test(workbook_writer_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/workbook/WorkbookWriterTest.cpp
  LIBS tarsel_workbook PkgConfig::LIBZIP)
