tarsel_test(foundation_backup_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/backup/BackupTest.cpp
            ${CMAKE_CURRENT_LIST_DIR}/backup/ZipTest.cpp LIBS tarsel_foundation)
