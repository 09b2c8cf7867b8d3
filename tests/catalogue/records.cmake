tarsel_test(catalogue_records_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/records/ContratLogicTest.cpp ${CMAKE_CURRENT_LIST_DIR}/records/VenteADLogicTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/records/TitreLogicTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/records/SupportLogicTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/records/ProjetLogicTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/records/FicheTitreWindowTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/records/FicheProjetWindowTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/records/FicheContratWindowTest.cpp
  LIBS tarsel_catalogue tarsel_registry)
# Pictures of the record windows on the demonstration database (run by hand with xvfb-run; not a test).
add_executable(tarsel-records-shots ${CMAKE_CURRENT_LIST_DIR}/records/RecordShots.cpp)
target_link_libraries(tarsel-records-shots PRIVATE tarsel_shots tarsel_catalogue)
add_dependencies(tarsel-records-shots tarsel_installfiles)
