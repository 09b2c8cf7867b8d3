# The sales import wizard as a window, offscreen, on the throwaway server, opened through the
# application's registration.
tarsel_test(imports_wizardwindow_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/wizard/ImportVentesWindowTest.cpp
            ${CMAKE_SOURCE_DIR}/app/Registrations.cpp LIBS tarsel_foundation tarsel_imports_ui)
