tarsel_test(platform_grid_filtervalues_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/grid/GridFilterValuesTest.cpp
  LIBS tarsel_grid)
