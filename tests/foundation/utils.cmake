tarsel_test(foundation_lang_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/utils/LangConstsTest.cpp LIBS tarsel_foundation)
tarsel_test(foundation_cipher_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/utils/CipherTest.cpp LIBS tarsel_foundation)
tarsel_test(foundation_debugevents_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/utils/DebugEventsTest.cpp LIBS tarsel_foundation)
tarsel_test(foundation_askdialogs_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/utils/AskDialogsTest.cpp LIBS tarsel_foundation)
