# The statement run without its window: notices into progress state, the run on its own connection
# and thread, its run log, interruption and end.
tarsel_test(statements_run_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/run/MainConnection.h
          ${CMAKE_CURRENT_LIST_DIR}/run/NoticeProgressTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/run/StatementRunTest.cpp
  LIBS tarsel_statements tarsel_messages)
