# HTTPS layer against a local peer (python3 http.server + ssl, test CA made at set-up).
tarsel_test(net_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/net/HttpTest.cpp ${CMAKE_SOURCE_DIR}/tests/support/peers/Peers.cpp
  LIBS tarsel_net)
