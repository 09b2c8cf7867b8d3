# The statements wizard as a window, offscreen, on the computation's fixture database, opened through
# the application's registration.
tarsel_test(statements_window_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/window/DecomptesWindowTest.cpp
  LIBS tarsel_registrations)
# Pictures of the wizard's pages on the demonstration database (run by hand under xvfb-run; not a test).
add_executable(tarsel-decomptes-shots ${CMAKE_CURRENT_LIST_DIR}/window/DecomptesShots.cpp)
target_link_libraries(tarsel-decomptes-shots PRIVATE tarsel_shots_startup tarsel_registrations)
add_dependencies(tarsel-decomptes-shots tarsel_installfiles tarsel_samples tarsel_demodb)
