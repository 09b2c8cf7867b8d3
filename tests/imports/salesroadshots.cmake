# Pictures of the matching window, the import list and the duplicates window on the demonstration
# database after an import of the "Test" action's sample (run by hand under xvfb-run; not a test).
add_executable(tarsel-salesroad-shots ${CMAKE_CURRENT_LIST_DIR}/match/SalesRoadShots.cpp)
target_link_libraries(tarsel-salesroad-shots PRIVATE tarsel_shots_startup tarsel_registrations)
add_dependencies(tarsel-salesroad-shots tarsel_installfiles tarsel_samples tarsel_demodb)
