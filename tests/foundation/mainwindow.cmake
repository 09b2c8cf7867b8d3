# With the application's registrations (app/Registrations.cpp: the record windows and the import windows).
tarsel_test(foundation_mainwindow_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/mainwindow/MainWindowTest.cpp
            ${CMAKE_SOURCE_DIR}/tests/support/peers/Peers.cpp
            LIBS tarsel_registrations)
# Pictures of the main window in both languages (run by hand with TARSEL_SHOTS set; not a test).
add_executable(tarsel-mainwindow-shots ${CMAKE_CURRENT_LIST_DIR}/mainwindow/MainWindowShots.cpp)
target_link_libraries(tarsel-mainwindow-shots PRIVATE tarsel_shots_startup tarsel_registrations)
add_dependencies(tarsel-mainwindow-shots tarsel_installfiles)
