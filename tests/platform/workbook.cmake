tarsel_test(workbook_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/workbook/WorkbookTestSupport.cpp
    ${CMAKE_CURRENT_LIST_DIR}/workbook/NumberFormatTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/workbook/XlsxReadTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/workbook/OdsReadTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/workbook/XlsReadTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/workbook/HostileInputTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/workbook/TextFileTest.cpp
  LIBS tarsel_workbook PkgConfig::XLSXWRITER PkgConfig::LIBZIP)
