tarsel_test(platform_grid_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/grid/GridTest.cpp
  LIBS tarsel_grid tarsel_workbook)
