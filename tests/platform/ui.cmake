tarsel_test(ui_messages_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/ui/MessagesTest.cpp LIBS tarsel_ui)
