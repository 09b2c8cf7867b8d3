tarsel_test(platform_gridedit_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/gridedit/GridEditingTest.cpp ${CMAKE_CURRENT_LIST_DIR}/gridedit/DatasetEditingTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/gridedit/RecordWindowTest.cpp ${CMAKE_CURRENT_LIST_DIR}/gridedit/GridTotalsTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/gridedit/DatasetGroupingTest.cpp
  LIBS tarsel_grid tarsel_ui tarsel_messages)
# Pictures of the editors (run by hand under xvfb-run with TARSEL_TEST_PG set; not a test).
add_executable(tarsel-gridedit-shots ${CMAKE_CURRENT_LIST_DIR}/gridedit/GridEditShots.cpp)
target_link_libraries(tarsel-gridedit-shots PRIVATE tarsel_shots tarsel_grid tarsel_ui tarsel_messages)
