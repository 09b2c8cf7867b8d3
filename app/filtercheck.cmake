# tarsel-filtercheck FILTER: loads an import filter against the sales definitions and prints its model
# (or the error that refuses it), for filter authors and the golden tests.
add_executable(tarsel-filtercheck ${CMAKE_CURRENT_LIST_DIR}/tarsel-filtercheck.cpp ${CMAKE_CURRENT_LIST_DIR}/ToolSupport.cpp
               ${CMAKE_CURRENT_LIST_DIR}/ToolSupport.h)
target_link_libraries(tarsel-filtercheck PRIVATE tarsel_imports tarsel_importer tarsel_messages tarsel_text)
add_dependencies(tarsel-filtercheck tarsel_installfiles)
