# Each folder's sources (subfolders included) are collected by glob so that a new file needs no
# edit here; CONFIGURE_DEPENDS re-runs the glob on every build.
function(korvel_glob_sources out dir)
  file(GLOB_RECURSE _src CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
  set(${out} ${_src} PARENT_SCOPE)
endfunction()

# A static library of one folder; a folder without sources yet still gives a
# target, so the others can link it. EXCLUDE names files (relative to the
# folder) that a library of their own builds.
function(korvel_folder_library name dir)
  cmake_parse_arguments(PARSE_ARGV 2 _arg "" "" "EXCLUDE")
  korvel_glob_sources(_src ${dir})
  list(FILTER _src EXCLUDE REGEX ".*/main\\.cpp$")
  foreach(_x ${_arg_EXCLUDE})
    list(REMOVE_ITEM _src ${dir}/${_x})
  endforeach()
  if(NOT _src)
    set(_empty ${CMAKE_BINARY_DIR}/generated/${name}_empty.cpp)
    file(WRITE ${_empty} "")
    set(_src ${_empty})
  endif()
  add_library(${name} STATIC ${_src})
  korvel_library_pch(${name})
endfunction()
