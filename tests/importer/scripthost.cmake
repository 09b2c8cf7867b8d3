# Filter script host: compiling with the host functions and variables, the value names, run control,
# lookups, the variable exchange around runs, endless loops; tarsel-filtercheck refusing a bad script.
tarsel_test(importer_scripthost_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/scripthost/ScriptHostTest.cpp
  LIBS tarsel_importer)
