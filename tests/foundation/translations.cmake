# Statement-text translations: token defaults, translations.csv reading, lookups and merge on a database.
tarsel_test(foundation_translations_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/translations/TranslationsTest.cpp
            LIBS tarsel_foundation)
