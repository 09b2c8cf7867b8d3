# tarsel-importcheck FILTER FILE...: runs an import filter over files with a recording host and prints
# the records, the journal and the status (filter authors and the golden tests of the import run).
add_executable(tarsel-importcheck ${CMAKE_CURRENT_LIST_DIR}/tarsel-importcheck.cpp ${CMAKE_CURRENT_LIST_DIR}/ToolSupport.cpp
               ${CMAKE_CURRENT_LIST_DIR}/ToolSupport.h)
target_link_libraries(tarsel-importcheck PRIVATE tarsel_imports tarsel_importer tarsel_messages tarsel_text)
add_dependencies(tarsel-importcheck tarsel_installfiles)
