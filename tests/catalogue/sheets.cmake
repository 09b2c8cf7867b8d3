tarsel_test(catalogue_sheets_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/sheets/SheetsTest.cpp LIBS tarsel_catalogue tarsel_ui tarsel_registrations)
# Pictures of the two sheets on the demonstration database (run by hand with xvfb-run; not a test).
add_executable(tarsel-sheets-shot ${CMAKE_CURRENT_LIST_DIR}/sheets/SheetsShot.cpp)
target_link_libraries(tarsel-sheets-shot PRIVATE tarsel_shots tarsel_catalogue tarsel_ui)
add_dependencies(tarsel-sheets-shot tarsel_installfiles)
