tarsel_test(platform_gridedit_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/gridedit/GridEditingTest.cpp ${CMAKE_CURRENT_LIST_DIR}/gridedit/DatasetEditingTest.cpp
  LIBS tarsel_grid tarsel_ui tarsel_messages)
