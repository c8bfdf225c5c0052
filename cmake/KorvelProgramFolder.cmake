# The program folder (build/bin): the program, its plug-ins, the libraries
# they share, the companion programs, the demo configuration with its
# pictures and the SOAP service's description. Every shared object in it
# finds its neighbours through $ORIGIN and nothing through the build tree, so
# the folder works wherever it is copied or installed.
#
# `cmake --install` puts the folder whole into <prefix>/${KORVEL_INSTALL_FOLDER}
# and a link to each program into <prefix>/bin (the program finds its folder
# through its own file, links resolved).

set(KORVEL_INSTALL_FOLDER lib/korvel CACHE STRING "the program folder under the install prefix")

# The targets of `dir` and its subfolders that build into the program folder.
function(korvel_program_folder_targets out dir)
  set(_found)
  get_property(_targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(_t ${_targets})
    get_target_property(_type ${_t} TYPE)
    if(_type STREQUAL "EXECUTABLE")
      get_target_property(_dest ${_t} RUNTIME_OUTPUT_DIRECTORY)
    elseif(_type STREQUAL "SHARED_LIBRARY" OR _type STREQUAL "MODULE_LIBRARY")
      get_target_property(_dest ${_t} LIBRARY_OUTPUT_DIRECTORY)
    else()
      continue()
    endif()
    if(_dest STREQUAL KORVEL_BIN_DIR)
      list(APPEND _found ${_t})
    endif()
  endforeach()
  get_property(_subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(_sub ${_subdirs})
    korvel_program_folder_targets(_more ${_sub})
    list(APPEND _found ${_more})
  endforeach()
  set(${out} ${_found} PARENT_SCOPE)
endfunction()

# Called once every product folder is added (tests, benchmarks and fuzz
# targets are no part of the program folder).
function(korvel_program_folder)
  set(_shipped)
  foreach(_dir core screen platform plugins intdrivers soapdriver tools)
    korvel_program_folder_targets(_targets ${PROJECT_SOURCE_DIR}/${_dir})
    list(APPEND _shipped ${_targets})
  endforeach()

  # The same RUNPATH in the build as installed: a copy of build/bin runs.
  set_target_properties(${_shipped} PROPERTIES BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "$ORIGIN")

  install(TARGETS ${_shipped}
    RUNTIME DESTINATION ${KORVEL_INSTALL_FOLDER}
    LIBRARY DESTINATION ${KORVEL_INSTALL_FOLDER} NAMELINK_SKIP)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${KORVEL_INSTALL_FOLDER})
  install(FILES ${CMAKE_BINARY_DIR}/generated/soap/kwu.wsdl ${PROJECT_SOURCE_DIR}/soapdriver/kwu.html
    DESTINATION ${KORVEL_INSTALL_FOLDER})

  # <prefix>/bin/<program> -> the program in the folder, by a relative link
  # so that the prefix may move. The VoIP helper is started by the telephone
  # driver only, never by hand: it gets no link.
  file(RELATIVE_PATH _up /bin /${KORVEL_INSTALL_FOLDER})
  foreach(_t ${_shipped})
    get_target_property(_type ${_t} TYPE)
    if(_type STREQUAL "EXECUTABLE" AND NOT _t STREQUAL "KorvelVoip")
      string(TOLOWER ${_t} _link)
      install(CODE "
        set(_bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
        file(MAKE_DIRECTORY \"\${_bin}\")
        file(REMOVE \"\${_bin}/${_link}\")
        file(CREATE_LINK \"${_up}/${_t}\" \"\${_bin}/${_link}\" SYMBOLIC)
        message(STATUS \"Installing: \${_bin}/${_link} -> ${_up}/${_t}\")")
    endif()
  endforeach()
endfunction()
