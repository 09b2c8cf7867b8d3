tarsel_test(platform_griddrop_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/grid/GridDropTest.cpp LIBS tarsel_grid)
