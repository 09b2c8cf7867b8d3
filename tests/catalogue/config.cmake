tarsel_test(catalogue_config_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/config/ConfigurationLogicTest.cpp ${CMAKE_CURRENT_LIST_DIR}/config/ConfigurationWindowTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/config/ConfigurationSettingsTest.cpp
  LIBS tarsel_catalogue tarsel_foundation)
# Pictures of the configuration pages on the demonstration database (run by hand with xvfb-run; not a test).
add_executable(tarsel-config-shots ${CMAKE_CURRENT_LIST_DIR}/config/ConfigShots.cpp)
target_link_libraries(tarsel-config-shots PRIVATE tarsel_shots tarsel_catalogue)
add_dependencies(tarsel-config-shots tarsel_installfiles)
