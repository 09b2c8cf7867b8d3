tarsel_test(app_cli_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/cli/CommandLineRunTest.cpp)
add_dependencies(app_cli_tests tarsel)
