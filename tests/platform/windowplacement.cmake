tarsel_test(ui_windowplacement_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/ui/WindowPlacementTest.cpp
            LIBS tarsel_ui tarsel_registry)
