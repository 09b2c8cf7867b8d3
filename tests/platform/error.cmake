# The root of the errors: the text any exception gives, and classes caught by the root.
tarsel_test(error_text_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/error/ErrorTextTest.cpp LIBS tarsel_error tarsel_pg tarsel_net)
