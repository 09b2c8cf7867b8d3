# The statements wizard's rules without its window.
tarsel_test(statements_wizard_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/wizard/WizardRulesTest.cpp
  LIBS tarsel_statements)
