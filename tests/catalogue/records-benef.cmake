tarsel_test(catalogue_records_benef_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/records/BeneficiaireLogicTest.cpp ${CMAKE_CURRENT_LIST_DIR}/records/AnnuaireLogicTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/records/FicheBeneficiaireWindowTest.cpp
  LIBS tarsel_catalogue tarsel_registry)
# Pictures of the beneficiary and directory entry windows on the demonstration database (run by hand
# with xvfb-run; not a test).
add_executable(tarsel-benef-shots ${CMAKE_CURRENT_LIST_DIR}/records/BenefShots.cpp)
target_link_libraries(tarsel-benef-shots PRIVATE tarsel_shots tarsel_catalogue)
add_dependencies(tarsel-benef-shots tarsel_installfiles)
