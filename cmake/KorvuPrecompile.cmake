# Precompiled headers for every target of the project, given once all targets exist
# (korvu_precompile_all() at the end of the top-level CMakeLists.txt).
#
# The standard library, Qt's widget headers and GoogleTest take most of a unit's compile
# time; each is parsed once per set of flags instead of once per unit. A target gets the
# headers of what it links (Qt's only where it links Qt6::Widgets, so nothing below ui/
# sees Qt), and every build has them, so a source cannot lean on a header only some
# builds force in.
#
# GCC takes a header precompiled for another target where the flags that matter agree
# (position-independent code as a library or as a program, OpenMP); the other flags,
# defines and visibility do not change the headers here. One target of each such set
# precompiles, the others reuse its header. -Winvalid-pch says so should a set ever stop
# matching (CMake passes it with every precompiled header; the CI build, where warnings are
# errors, fails then). Clang refuses a header
# built with other defines, so there each target of some size precompiles its own.
#
# ccache caches units built over a precompiled header only with the sloppiness the top-level
# CMakeLists.txt gives it; GCC's header differs from build to build, so ccache caching the
# header itself is what lets a second tree hit the units built over it.

set(KORVU_PCH_STD
  <algorithm> <array> <atomic> <chrono> <condition_variable> <cstddef> <cstdint> <cstdio>
  <cstdlib> <cstring> <deque> <filesystem> <fstream> <functional> <map> <memory> <mutex>
  <optional> <set> <sstream> <string> <string_view> <thread> <unordered_map> <utility> <vector>)
set(KORVU_PCH_QT
  <QAbstractItemView> <QApplication> <QCheckBox> <QComboBox> <QDialog> <QDockWidget> <QEvent>
  <QHBoxLayout> <QHeaderView> <QKeyEvent> <QLabel> <QLineEdit> <QMainWindow> <QMenu>
  <QMouseEvent> <QObject> <QPainter> <QPointer> <QPushButton> <QString> <QTimer> <QToolBar>
  <QVBoxLayout> <QWidget>)
set(KORVU_PCH_GTEST <gtest/gtest.h>)

# Clang: a target with fewer sources than this compiles faster without a header of its own.
set(KORVU_PCH_MIN_SOURCES 3)

# _korvu_pch_targets(out dir): every target defined in dir and below it.
function(_korvu_pch_targets out dir)
  get_property(_targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(_subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(_sub IN LISTS _subdirs)
    _korvu_pch_targets(_below ${_sub})
    list(APPEND _targets ${_below})
  endforeach()
  set(${out} ${_targets} PARENT_SCOPE)
endfunction()

# _korvu_pch_links(out target): every library the target links, however indirectly.
function(_korvu_pch_links out target)
  set(_seen)
  set(_todo ${target})
  while(_todo)
    list(POP_FRONT _todo _current)
    set(_direct)
    get_target_property(_imported ${_current} IMPORTED)
    get_target_property(_type ${_current} TYPE)
    if(NOT _imported AND NOT _type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(_libs ${_current} LINK_LIBRARIES)
      if(_libs)
        list(APPEND _direct ${_libs})
      endif()
    endif()
    if(NOT _imported OR _current MATCHES "^Qt6::|^GTest::")
      get_target_property(_libs ${_current} INTERFACE_LINK_LIBRARIES)
      if(_libs)
        list(APPEND _direct ${_libs})
      endif()
    endif()
    foreach(_lib IN LISTS _direct)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" _lib "${_lib}")
      if(_lib MATCHES "^\\$<" OR NOT TARGET ${_lib} OR _lib IN_LIST _seen)
        continue()
      endif()
      get_target_property(_aliased ${_lib} ALIASED_TARGET)
      if(_aliased)
        set(_lib ${_aliased})
      endif()
      list(APPEND _seen ${_lib})
      list(APPEND _todo ${_lib})
    endforeach()
  endwhile()
  set(${out} ${_seen} PARENT_SCOPE)
endfunction()

function(korvu_precompile_all)
  if(CMAKE_DISABLE_PRECOMPILE_HEADERS)
    return()
  endif()
  _korvu_pch_targets(_all ${PROJECT_SOURCE_DIR})
  set(_reuse OFF)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(_reuse ON)
  endif()
  # Libraries first: a set's header is then precompiled by a library, which the programs of
  # that set build on in any case.
  set(_libraries)
  set(_programs)
  foreach(_target IN LISTS _all)
    get_target_property(_type ${_target} TYPE)
    if(_type MATCHES "^(STATIC|SHARED|MODULE|OBJECT)_LIBRARY$")
      list(APPEND _libraries ${_target})
    elseif(_type STREQUAL "EXECUTABLE")
      list(APPEND _programs ${_target})
    endif()
  endforeach()
  set(_holders)
  foreach(_target IN LISTS _libraries _programs)
    get_target_property(_sources ${_target} SOURCES)
    list(FILTER _sources INCLUDE REGEX "\\.cpp$")
    list(LENGTH _sources _count)
    if(_count EQUAL 0)
      continue()
    endif()
    _korvu_pch_links(_links ${_target})
    list(APPEND _links ${_target})
    # Only the project's own code: the test plug-ins, built as a plug-in is built elsewhere
    # from the interface header alone, and the office's module keep their own includes.
    if(NOT "korvu_base" IN_LIST _links AND NOT "korvu_platform" IN_LIST _links
       AND NOT "GTest::gtest" IN_LIST _links AND NOT "Qt6::Widgets" IN_LIST _links)
      continue()
    endif()
    set(_headers ${KORVU_PCH_STD})
    set(_key std)
    if("Qt6::Widgets" IN_LIST _links)
      list(APPEND _headers ${KORVU_PCH_QT})
      string(APPEND _key "_qt")
    endif()
    if("GTest::gtest" IN_LIST _links)
      list(APPEND _headers ${KORVU_PCH_GTEST})
      string(APPEND _key "_gtest")
    endif()
    if("OpenMP::OpenMP_CXX" IN_LIST _links)
      string(APPEND _key "_openmp")
    endif()
    get_target_property(_type ${_target} TYPE)
    if(_type STREQUAL "EXECUTABLE")
      string(APPEND _key "_program")
    else()
      string(APPEND _key "_library")
    endif()
    if(NOT _reuse)
      if(_count GREATER_EQUAL KORVU_PCH_MIN_SOURCES)
        target_precompile_headers(${_target} PRIVATE ${_headers})
        # Without the file's time in the header, ccache can cache the units built over it.
        target_compile_options(${_target} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
      endif()
      continue()
    endif()
    if(DEFINED _holder_${_key})
      target_precompile_headers(${_target} REUSE_FROM ${_holder_${_key}})
    else()
      target_precompile_headers(${_target} PRIVATE ${_headers})
      set(_holder_${_key} ${_target})
      list(APPEND _holders "${_key}: ${_target}")
    endif()
  endforeach()
  if(_holders)
    list(JOIN _holders ", " _holders)
    message(STATUS "Precompiled headers: ${_holders}")
  endif()
endfunction()
