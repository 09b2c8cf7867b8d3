tarsel_test(catalogue_records_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/records/ContratLogicTest.cpp ${CMAKE_CURRENT_LIST_DIR}/records/VenteADLogicTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/records/FicheContratWindowTest.cpp
  LIBS tarsel_catalogue)
