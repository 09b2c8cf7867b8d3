# Start-up pieces: the import filter list (shared and user folders), and starts with the installation's
# own files: the demonstration offer answered yes or no, translations merged, a broken filter file.
tarsel_test(foundation_startup2_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/startup2/FilterListTest.cpp
            ${CMAKE_CURRENT_LIST_DIR}/startup2/InstalledStartTest.cpp LIBS tarsel_foundation PkgConfig::LIBZIP)
# The demonstration database is generated at build time.
add_dependencies(foundation_startup2_tests tarsel_demodb)
