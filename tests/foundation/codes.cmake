tarsel_test(foundation_codes_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/codes/CodesTest.cpp LIBS tarsel_foundation)
