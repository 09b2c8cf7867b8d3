tarsel_test(pg_sql_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/pg/PgSqlTextTest.cpp LIBS tarsel_pg)
tarsel_test(pg_server_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/pg/PgServerTest.cpp LIBS tarsel_pg)
