tarsel_test(catalogue_configtools_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/config/ConfigTagsTest.cpp ${CMAKE_CURRENT_LIST_DIR}/config/CampagnesPubsTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/config/CorrespondancesTest.cpp ${CMAKE_CURRENT_LIST_DIR}/config/ImportRefFromUPCTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/config/ReglesTest.cpp ${CMAKE_CURRENT_LIST_DIR}/config/ConfigToolsRegistrationsTest.cpp
  LIBS tarsel_catalogue tarsel_foundation tarsel_registry tarsel_workbook tarsel_registrations)
# Pictures of the tags page, campaigns, correspondences, UPC tool and rules on the demonstration
# database (run by hand with xvfb-run; not a test).
add_executable(tarsel-configtools-shots ${CMAKE_CURRENT_LIST_DIR}/config/ConfigToolsShots.cpp)
target_link_libraries(tarsel-configtools-shots PRIVATE tarsel_shots tarsel_catalogue tarsel_workbook)
add_dependencies(tarsel-configtools-shots tarsel_installfiles)
