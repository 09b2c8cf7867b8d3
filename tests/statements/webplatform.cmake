# The web-platform client and the portal data module against a local HTTPS peer (test CA made at set-up).
tarsel_test(webplatform_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/webplatform/WebPlatformTest.cpp ${CMAKE_CURRENT_LIST_DIR}/webplatform/DMLunetTest.cpp
          ${CMAKE_SOURCE_DIR}/tests/support/peers/Peers.cpp
  LIBS tarsel_statements)
