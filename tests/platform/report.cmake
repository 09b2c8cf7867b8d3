tarsel_test(platform_report_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/report/ReportLayoutTest.cpp LIBS tarsel_report tarsel_ui Qt6::PrintSupport)
