# Matching of a sales import (territories, automatic rules, group loops), the import list's actions and
# the duplicate sales, on the throwaway server.
tarsel_test(imports_match_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/match/TerritoryMatchTest.cpp ${CMAKE_CURRENT_LIST_DIR}/match/AutoMatchTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/match/ManualMatchTest.cpp ${CMAKE_CURRENT_LIST_DIR}/match/MatchRoundTripTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/match/MatchFixture.h
  LIBS tarsel_imports tarsel_foundation)
tarsel_test(imports_list_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/match/ImportListTest.cpp ${CMAKE_CURRENT_LIST_DIR}/match/SalesDuplicatesTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/match/MatchFixture.h
  LIBS tarsel_imports)
# The windows over the same fixtures (offscreen), with pictures when TARSEL_SCREENSHOT_DIR is set.
tarsel_test(imports_matchwindows_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ui/ImportsWindowsTest.cpp ${CMAKE_CURRENT_LIST_DIR}/match/MatchFixture.h
  LIBS tarsel_imports_ui tarsel_foundation tarsel_grid)
# The ask mode through the real identify dialogs (offscreen).
tarsel_test(imports_identify_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ui/IdentifyDialogsTest.cpp ${CMAKE_CURRENT_LIST_DIR}/match/MatchFixture.h
  LIBS tarsel_registrations tarsel_grid)
