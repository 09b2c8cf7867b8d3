tarsel_test(foundation_startup_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/startup/CommandLineTest.cpp
            ${CMAKE_CURRENT_LIST_DIR}/startup/HelpersTest.cpp LIBS tarsel_foundation)
tarsel_test(foundation_startup_db_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/startup/StartupDbTest.cpp
            LIBS tarsel_foundation)
# The revocation list against a TLS server of its own (certificates made at set-up).
tarsel_test(foundation_revocation_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/startup/RevocationTest.cpp ${CMAKE_SOURCE_DIR}/tests/support/peers/Peers.cpp
  LIBS tarsel_foundation)
