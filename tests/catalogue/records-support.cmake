# The release window under the offscreen platform, with the program's registrations for its opener.
tarsel_test(catalogue_records_support_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/records/FicheSupportWindowTest.cpp
  LIBS tarsel_registrations tarsel_registry)
