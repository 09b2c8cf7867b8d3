# Closing a beneficiary's period from the loaded run: balances, provisions, project totals, refusals.
tarsel_test(statements_closing_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/closing/ClosingTest.cpp
  LIBS tarsel_statements)
