# The BIFF8 writer of the .xls tests, shared with the workbook benchmark.
add_library(tarsel_biff8writer STATIC ${CMAKE_CURRENT_LIST_DIR}/workbook/Biff8Writer.cpp ${CMAKE_CURRENT_LIST_DIR}/workbook/Biff8Writer.h)
target_include_directories(tarsel_biff8writer PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(tarsel_biff8writer PUBLIC Qt6::Core PRIVATE PkgConfig::LIBGSF)

tarsel_test(workbook_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/workbook/WorkbookTestSupport.cpp
    ${CMAKE_CURRENT_LIST_DIR}/workbook/NumberFormatTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/workbook/XlsxReadTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/workbook/OdsReadTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/workbook/XlsReadTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/workbook/HostileInputTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/workbook/TextFileTest.cpp
  LIBS tarsel_workbook tarsel_biff8writer PkgConfig::XLSXWRITER PkgConfig::LIBZIP)
