tarsel_test(pascalscript_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/pascalscript/ScriptTestSupport.h
          ${CMAKE_CURRENT_LIST_DIR}/pascalscript/LanguageTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/pascalscript/HostTest.cpp
  LIBS tarsel_pascalscript)
