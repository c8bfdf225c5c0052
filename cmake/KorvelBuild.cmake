# What makes a build cheaper, for every folder alike (also folders added
# later): a compiler cache when one is installed, and precompiled headers
# for the libraries and the test programs, which all include Qt.

# ---- ccache
# Used when installed, unless another launcher was chosen. The base folder
# makes the paths in the cache relative, so that clones and worktrees of the
# same sources share their hits; the sloppiness lets it cache the files that
# use a precompiled header.
find_program(KORVEL_CCACHE ccache)
set(_korvel_ccache_env
  CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}
  CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime)
foreach(_lang C CXX)
  if(KORVEL_CCACHE AND (NOT CMAKE_${_lang}_COMPILER_LAUNCHER
                        OR CMAKE_${_lang}_COMPILER_LAUNCHER MATCHES "(^|/)ccache$"))
    set(CMAKE_${_lang}_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env ${_korvel_ccache_env} ${KORVEL_CCACHE})
  endif()
endforeach()
if(KORVEL_CCACHE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # ccache can only hash a precompiled header that GCC names in its output.
  add_compile_options(-fpch-preprocess)
endif()

# ---- Linker
# lld links the large test programs in a third of the time of the default
# linker.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld KORVEL_HAVE_LLD)
if(KORVEL_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# ---- Precompiled headers
# clang refuses a precompiled header made with other options, which the fuzz
# build's targets have; that build is small and goes without.
if(KORVEL_FUZZ)
  set(CMAKE_DISABLE_PRECOMPILE_HEADERS ON)
endif()

# The headers that nearly every file of the program includes, directly or
# through the main form.
set(KORVEL_PCH_HEADERS
  <QtCore/QByteArray> <QtCore/QList> <QtCore/QObject> <QtCore/QPointer> <QtCore/QString>
  <QtCore/QStringList> <QtCore/QTimer> <QtGui/QColor> <QtGui/QImage> <QtGui/QPainter>
  <QtWidgets/QApplication> <QtWidgets/QMainWindow> <QtWidgets/QWidget>
  <pugixml.hpp>
  <algorithm> <functional> <memory> <optional> <string> <string_view> <vector>)

# The libraries compile with the same options: one of them makes the header,
# the others use it.
set(KORVEL_PCH_LIBRARY korvel_common)
function(korvel_library_pch target)
  if(target STREQUAL KORVEL_PCH_LIBRARY)
    target_precompile_headers(${target} PRIVATE ${KORVEL_PCH_HEADERS})
  else()
    target_precompile_headers(${target} REUSE_FROM ${KORVEL_PCH_LIBRARY})
  endif()
  # The compiler uses the header only where the same Qt modules are defined
  # as where it was made, so a library of Qt Core alone gets them too.
  target_link_libraries(${target} PRIVATE Qt6::Widgets Qt6::Network Qt6::DBus)
endfunction()
