# The update check against a local HTTPS update service (test CA and signing key made at set-up).
tarsel_test(upgrade_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/upgrade/UpgradeAppTest.cpp ${CMAKE_SOURCE_DIR}/tests/support/peers/Peers.cpp
  LIBS tarsel_foundation)
set_tests_properties(upgrade_tests PROPERTIES LABELS network)
