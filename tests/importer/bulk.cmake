tarsel_test(importer_bulk_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/bulk/BulkImportTest.cpp
            ${CMAKE_CURRENT_LIST_DIR}/bulk/BulkHost.h
            LIBS tarsel_importer_ui tarsel_importer tarsel_foundation tarsel_workbook)
