# The sales import wizard as a window, offscreen, on the throwaway server, opened through the
# application's registration.
tarsel_test(imports_wizardwindow_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/wizard/ImportVentesWindowTest.cpp
            LIBS tarsel_registrations)
# Pictures of each wizard page on the demonstration database (run by hand under xvfb-run; not a test).
add_executable(tarsel-importventes-shots ${CMAKE_CURRENT_LIST_DIR}/wizard/ImportVentesShots.cpp)
target_link_libraries(tarsel-importventes-shots PRIVATE tarsel_shots_startup tarsel_registrations)
target_compile_definitions(tarsel-importventes-shots PRIVATE TARSEL_FIXTURES="${CMAKE_SOURCE_DIR}/tests/fixtures")
add_dependencies(tarsel-importventes-shots tarsel_installfiles tarsel_samples tarsel_demodb)
