tarsel_test(foundation_startup_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/startup/CommandLineTest.cpp
            ${CMAKE_CURRENT_LIST_DIR}/startup/HelpersTest.cpp LIBS tarsel_foundation)
tarsel_test(foundation_startup_db_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/startup/StartupDbTest.cpp
            LIBS tarsel_foundation)
