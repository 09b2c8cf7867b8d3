tarsel_test(platform_registry_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/registry/RegistryTest.cpp
            LIBS tarsel_registry tarsel_foundation)
