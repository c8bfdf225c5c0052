# Compiles the plug-in interface headers as each C and C++ standard that a
# plug-in author may choose, with the exports written with and without
# noexcept, by every compiler given; any warning under -pedantic fails.
#
#   cmake -DC_COMPILERS=<list> -DCXX_COMPILERS=<list> -DSOURCE_DIR=<root>
#         -DTEST_DIR=<folder of header_exports.c/.cpp> -P header_standards.cmake
set(_failures 0)
function(check_compile compiler)
  execute_process(
    COMMAND ${compiler} ${ARGN} -pedantic -Wall -Wextra -Werror -fsyntax-only -I${SOURCE_DIR}
    RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
  string(REPLACE ";" " " _args "${ARGN}")
  if(NOT _rc EQUAL 0)
    message("FAILED: ${compiler} ${_args}\n${_out}")
    math(EXPR _f "${_failures} + 1")
    set(_failures ${_f} PARENT_SCOPE)
  else()
    message("ok: ${compiler} ${_args}")
  endif()
endfunction()

foreach(_cc ${C_COMPILERS})
  foreach(_std c99 c11 c17)
    check_compile(${_cc} -x c -std=${_std} ${TEST_DIR}/header_exports.c)
  endforeach()
endforeach()
foreach(_cxx ${CXX_COMPILERS})
  foreach(_std c++11 c++14 c++17 c++20)
    foreach(_noexcept "" noexcept)
      foreach(_declare "" -DZRD_TEST_DECLARE)
        check_compile(${_cxx} -x c++ -std=${_std} "-DZRD_TEST_NOEXCEPT=${_noexcept}" ${_declare}
                      ${TEST_DIR}/header_exports.cpp)
      endforeach()
    endforeach()
  endforeach()
endforeach()
if(_failures GREATER 0)
  message(FATAL_ERROR "${_failures} compiles of the interface headers failed")
endif()
