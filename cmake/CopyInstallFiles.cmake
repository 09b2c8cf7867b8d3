# Copies the contents of SRC into DST, leaving out build descriptions and sources of generated files
# (CMakeLists.txt, *.cmake, folders named "src").
file(GLOB_RECURSE _files RELATIVE ${SRC} ${SRC}/*)
foreach(f IN LISTS _files)
  if(f MATCHES "(^|/)CMakeLists\\.txt$" OR f MATCHES "\\.cmake$" OR f MATCHES "(^|/)src/" OR f MATCHES "(^|/)\\.keep$")
    continue()
  endif()
  get_filename_component(_dir ${DST}/${f} DIRECTORY)
  file(MAKE_DIRECTORY ${_dir})
  file(COPY_FILE ${SRC}/${f} ${DST}/${f} ONLY_IF_DIFFERENT)
endforeach()
