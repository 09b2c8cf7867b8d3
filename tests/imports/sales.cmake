# The sales road without its window, on the throwaway server: staging, adjustments, rates, validation,
# the import status, and the failure and concurrency guarantees.
tarsel_test(imports_sales_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/sales/SalesImportTest.cpp LIBS tarsel_imports)
