# The command-line tools of the import engine need no Qt Widgets (readelf -d: no such NEEDED entry).
# Every tool of this list that is built is checked; the first two must exist.
set(_headless_required tarsel-importcheck tarsel-filtercheck)
set(_headless_tools ${_headless_required} tarsel-salesimport)
set(_headless_files "")
foreach(t IN LISTS _headless_tools)
  if(TARGET ${t})
    list(APPEND _headless_files "$<TARGET_FILE:${t}>")
  elseif(t IN_LIST _headless_required)
    message(FATAL_ERROR "headless tools test: no target ${t}")
  endif()
endforeach()
string(REPLACE ";" "|" _headless_arg "${_headless_files}")
add_test(NAME app_headless_tools
         COMMAND ${CMAKE_COMMAND} "-DFILES=${_headless_arg}" -P ${CMAKE_CURRENT_LIST_DIR}/headless/CheckNoWidgets.cmake)
