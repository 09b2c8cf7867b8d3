# With the application's registrations (app/Registrations.cpp: foundation and the imports' windows).
tarsel_test(foundation_mainwindow_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/mainwindow/MainWindowTest.cpp
            ${CMAKE_SOURCE_DIR}/app/Registrations.cpp ${CMAKE_SOURCE_DIR}/tests/support/peers/Peers.cpp
            LIBS tarsel_foundation tarsel_imports_ui)
# Pictures of the main window in both languages (run by hand with TARSEL_SHOTS set; not a test).
add_executable(tarsel-mainwindow-shots ${CMAKE_CURRENT_LIST_DIR}/mainwindow/MainWindowShots.cpp
               ${CMAKE_SOURCE_DIR}/app/Registrations.cpp)
target_link_libraries(tarsel-mainwindow-shots PRIVATE tarsel_testsupport tarsel_foundation tarsel_imports_ui)
add_dependencies(tarsel-mainwindow-shots tarsel_installfiles)
