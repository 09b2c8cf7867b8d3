tarsel_test(foundation_resstrings_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/resstrings/ResourceStringTableTest.cpp
            LIBS tarsel_catalogue tarsel_foundation tarsel_imports_ui)
