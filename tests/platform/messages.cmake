# The message interface: the recording fake, the windowless default, and the widget one behind it.
tarsel_test(messages_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/messages/MessagesTest.cpp LIBS tarsel_messages tarsel_ui)
