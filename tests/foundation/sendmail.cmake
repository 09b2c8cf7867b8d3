# The SMTP sender against a local aiosmtpd (STARTTLS with a test CA made at set-up).
tarsel_test(sendmail_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sendmail/SendMailTest.cpp ${CMAKE_SOURCE_DIR}/tests/support/peers/Peers.cpp
  LIBS tarsel_foundation)
set_tests_properties(sendmail_tests PROPERTIES LABELS mail)
