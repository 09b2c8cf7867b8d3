# The issue ticket: JSON body, stored token, and the window against a local HTTPS issue tracker.
tarsel_test(ticket_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ticket/IssueTicketTest.cpp ${CMAKE_SOURCE_DIR}/tests/support/peers/Peers.cpp
  LIBS tarsel_foundation)
set_tests_properties(ticket_tests PROPERTIES LABELS network)
