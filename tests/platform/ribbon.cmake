tarsel_test(ui_ribbon_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/ribbon/RibbonTest.cpp LIBS tarsel_ui)
