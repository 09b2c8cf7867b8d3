# tarsel-salesimport: the sales import without its window (pre-import, rates, validation) for tests
# and benchmarks.
add_executable(tarsel-salesimport ${CMAKE_CURRENT_LIST_DIR}/tarsel-salesimport.cpp ${CMAKE_CURRENT_LIST_DIR}/ToolSupport.cpp
               ${CMAKE_CURRENT_LIST_DIR}/ToolSupport.h)
target_link_libraries(tarsel-salesimport PRIVATE tarsel_imports tarsel_importer tarsel_messages tarsel_text tarsel_pg)
add_dependencies(tarsel-salesimport tarsel_installfiles)
