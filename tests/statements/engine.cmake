# The statement computation on the server: the worked cases on one fixture database, the error rows,
# the refusals, the lock and the progress notices.
tarsel_test(statements_engine_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine/EngineSupport.h
          ${CMAKE_CURRENT_LIST_DIR}/engine/WorkedCasesTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/engine/ErrorsAndRefusalsTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/engine/LineRulesTest.cpp
  LIBS Qt6::Core)
