tarsel_test(ui_runguard_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/runguard/RunGuardTest.cpp LIBS tarsel_ui)
