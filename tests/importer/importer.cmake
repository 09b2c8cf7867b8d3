# Import engine: conversions, expression evaluator, model and loader, and the golden tests of
# tarsel-filtercheck over tests/fixtures/filters.
tarsel_test(importer_value_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/ImpValueTest.cpp LIBS tarsel_importer)
tarsel_test(importer_expr_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/SsExpEvalTest.cpp LIBS tarsel_importer)
tarsel_test(importer_model_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/ImpModelTest.cpp
                                         ${CMAKE_CURRENT_LIST_DIR}/FilterLoaderTest.cpp LIBS tarsel_imports)
tarsel_test(importer_filtercheck_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/FilterCheckGoldenTest.cpp LIBS Qt6::Core)
add_dependencies(importer_filtercheck_tests tarsel-filtercheck tarsel-importcheck)
