# Every error class of the program is caught by the one root class and gives its text through it.
tarsel_test(error_root_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/errors/ErrorRootTest.cpp LIBS tarsel_statements)
target_compile_definitions(error_root_tests PRIVATE TARSEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
