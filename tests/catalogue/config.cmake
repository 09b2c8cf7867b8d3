tarsel_test(catalogue_config_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/config/ConfigurationLogicTest.cpp
  LIBS tarsel_catalogue tarsel_foundation)
