# The plug-in kit and korvel_add_plugin, for this build and for a separate
# build of a plug-in with another compiler (the clang-built test probe).
#
#   korvel_add_plugin(<Name> <sources...> [EXPORTS <version script>])
#
# builds <Name>.zrd into the program folder: a MODULE with hidden visibility
# that exports only the five entry points, links the whole kit and never Qt
# or a core library. Plug-ins that use the helper library link Auxilo. A
# plug-in whose libraries must find a definition of its own names them in its
# own version script (EXPORTS), beside the five.

if(NOT DEFINED KORVEL_SOURCE_DIR)
  set(KORVEL_SOURCE_DIR ${PROJECT_SOURCE_DIR})
endif()
if(NOT DEFINED KORVEL_GENERATED_DIR)
  set(KORVEL_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
endif()
set(KORVEL_PLUGIN_KIT_DIR ${CMAKE_CURRENT_LIST_DIR} CACHE INTERNAL "folder of the plug-in kit")

if(NOT TARGET korvel_plugin_api)
  add_library(korvel_plugin_api INTERFACE)
  target_include_directories(korvel_plugin_api INTERFACE ${KORVEL_SOURCE_DIR})
endif()

if(NOT TARGET korvel_plugin_kit)
  file(GLOB _kit_sources CONFIGURE_DEPENDS ${KORVEL_PLUGIN_KIT_DIR}/*.cpp ${KORVEL_PLUGIN_KIT_DIR}/*.h)
  # Each plug-in carries its own copy of the module-version unit, so that it
  # reports its own file.
  add_library(korvel_plugin_kit STATIC ${_kit_sources} ${KORVEL_SOURCE_DIR}/core/common/moduleversion.cpp)
  target_link_libraries(korvel_plugin_kit PUBLIC korvel_plugin_api ${CMAKE_DL_LIBS})
  target_include_directories(korvel_plugin_kit PRIVATE ${KORVEL_GENERATED_DIR})
  target_compile_features(korvel_plugin_kit PUBLIC cxx_std_20)
  set_target_properties(korvel_plugin_kit PROPERTIES
    POSITION_INDEPENDENT_CODE ON CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endif()

function(korvel_add_plugin name)
  cmake_parse_arguments(PLUGIN "" "EXPORTS" "" ${ARGN})
  set(_map ${KORVEL_PLUGIN_KIT_DIR}/exports.map)
  if(PLUGIN_EXPORTS)
    set(_map ${PLUGIN_EXPORTS})
  endif()
  add_library(${name} MODULE ${PLUGIN_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,korvel_plugin_kit>")
  set_target_properties(${name} PROPERTIES
    PREFIX "" SUFFIX ".zrd"
    CXX_VISIBILITY_PRESET hidden C_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS ${_map})
  if(DEFINED KORVEL_BIN_DIR)
    set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${KORVEL_BIN_DIR})
  endif()
  target_link_options(${name} PRIVATE "LINKER:--version-script=${_map}")
  # Every symbol must resolve inside the plug-in or its libraries; clang's
  # sanitizer runtimes are linked into the program only, so not with those.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" OR NOT (KORVEL_SANITIZE OR KORVEL_TSAN OR KORVEL_FUZZ))
    target_link_options(${name} PRIVATE "LINKER:--no-undefined")
  endif()
endfunction()
