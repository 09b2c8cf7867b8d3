tarsel_test(imports_catalogue_readers_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/catalogue/CatalogueReadersTest.cpp
            LIBS tarsel_imports tarsel_workbook)
tarsel_test(imports_catalogue_db_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/catalogue/CatalogueImportTest.cpp
            LIBS tarsel_imports_ui tarsel_foundation)
tarsel_test(imports_sheet_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/catalogue/SheetImportsTest.cpp
            LIBS tarsel_imports_ui tarsel_foundation tarsel_workbook)
tarsel_test(imports_windows_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/catalogue/ImportWindowsTest.cpp
            LIBS tarsel_imports_ui tarsel_foundation)
