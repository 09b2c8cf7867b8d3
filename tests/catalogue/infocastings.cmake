tarsel_test(catalogue_infocastings_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/infocastings/InfoCastingsTest.cpp LIBS tarsel_catalogue tarsel_ui)
# Pictures of the summary on the demonstration database (run by hand with xvfb-run; not a test).
add_executable(tarsel-infocastings-shot ${CMAKE_CURRENT_LIST_DIR}/infocastings/InfoCastingsShot.cpp)
target_link_libraries(tarsel-infocastings-shot PRIVATE tarsel_shots tarsel_catalogue tarsel_ui)
add_dependencies(tarsel-infocastings-shot tarsel_installfiles)
