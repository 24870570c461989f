# Precompiled headers for every target of the project (with KORVU_PCH), given once all
# targets exist (korvu_precompile_all() at the end of the top-level CMakeLists.txt).
#
# The standard library, Qt's widget headers and GoogleTest take most of a unit's compile
# time; each is parsed once per set of flags instead of once per unit. A target gets the
# headers of what it links (Qt's only where it links Qt6::Widgets, so nothing below ui/
# sees Qt). The clang builds have none unless asked for (CI's fuzz-ci build asks); a source
# that leans on a header only these force in fails in a build with -DKORVU_PCH=OFF.
#
# libstdc++'s char_traits.h turns off -Warray-bounds, -Wstringop-overflow and
# -Wstringop-overread around its own copy and move code with "#pragma GCC diagnostic", as
# GCC 12 warns falsely there once that code is inlined at -O2 (std::string's move, seen in
# trades/). GCC 12 does not keep a header's diagnostic pragmas in its precompiled form: the
# warnings come back in every unit built over it, and stop a build where warnings are
# errors. So the units built over a GCC precompiled header turn those three off themselves,
# as the library does; a build of text headers (clang's, or -DKORVU_PCH=OFF) still has them.
#
# GCC takes a header precompiled with other flags where the ones that matter agree
# (position-independent code for a library or for a program, OpenMP); the other flags,
# defines and visibility do not change these headers. So each such set's header is
# precompiled once, by a small target of its own, and the set's targets reuse it.
# -Winvalid-pch (CMake passes it with every precompiled header) says so should a target ever
# stop matching its set, and fails a build where warnings are errors then. Clang is
# stricter about the flags and defines a header was built with: there each target of some
# size precompiles its own.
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

# What char_traits.h turns off for its own code, lost with GCC's precompiled header (above).
set(KORVU_PCH_GCC_QUIET -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)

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

# _korvu_pch_holder(out key headers): a target of one empty unit that precompiles the headers
# with the flags of the set named by key, for that set's targets to reuse. A target of its
# own, as reusing a target's header makes its users wait for that whole target: a first
# start would build a test program to build the program.
function(_korvu_pch_holder out key headers)
  set(_holder korvu_pch_${key})
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/pch/${key}.cpp
       CONTENT "// The precompiled headers of the ${key} targets.\n")
  add_library(${_holder} OBJECT ${CMAKE_BINARY_DIR}/pch/${key}.cpp)
  target_link_libraries(${_holder} PRIVATE Threads::Threads)
  if(key MATCHES "_qt")
    target_link_libraries(${_holder} PRIVATE Qt6::Widgets)
  endif()
  if(key MATCHES "_gtest")
    target_link_libraries(${_holder} PRIVATE GTest::gtest)
  endif()
  if(key MATCHES "_openmp")
    target_link_libraries(${_holder} PRIVATE OpenMP::OpenMP_CXX)
  endif()
  if(key MATCHES "_program$")
    # As CMake compiles a program's units.
    set_target_properties(${_holder} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(${_holder} PRIVATE -fPIE)
  endif()
  korvu_warnings(${_holder})
  target_precompile_headers(${_holder} PRIVATE ${headers})
  set(${out} ${_holder} PARENT_SCOPE)
endfunction()

# _korvu_pch_skip_keyword_sources(target): Qt's headers define slots, signals, emit, foreach
# and forever as macros. A unit of a Qt target that includes no Qt header itself and uses one
# of those words as a name (a map of slots) is compiled without the precompiled header, as
# it would not compile with Qt's macros in force.
function(_korvu_pch_skip_keyword_sources target)
  get_target_property(_dir ${target} SOURCE_DIR)
  get_target_property(_sources ${target} SOURCES)
  foreach(_source IN LISTS _sources)
    if(NOT _source MATCHES "\\.cpp$" OR _source MATCHES "^\\$<")
      continue()
    endif()
    if(NOT IS_ABSOLUTE ${_source})
      set(_source ${_dir}/${_source})
    endif()
    if(NOT EXISTS ${_source})
      continue()
    endif()
    file(STRINGS ${_source} _qt_include REGEX "^[ \t]*#[ \t]*include[ \t]*<Q" LIMIT_COUNT 1)
    if(_qt_include)
      continue()
    endif()
    file(STRINGS ${_source} _keyword LIMIT_COUNT 1
         REGEX "^[ \t]*[^ \t/].*(^|[^A-Za-z0-9_])(slots|signals|emit|foreach|forever)([^A-Za-z0-9_]|$)")
    if(_keyword)
      set_source_files_properties(${_source} TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
endfunction()

function(korvu_precompile_all)
  set(_precompile ${KORVU_PCH})
  if(CMAKE_DISABLE_PRECOMPILE_HEADERS)
    set(_precompile OFF)
  endif()
  _korvu_pch_targets(_all ${PROJECT_SOURCE_DIR})
  set(_reuse OFF)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(_reuse ON)
  endif()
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
    _korvu_pch_links(_links ${_target})
    list(APPEND _links ${_target})
    # A folder's AUTOMOC reaches targets there that do not build on Qt (the test plug-ins, the
    # option pricer): they have nothing for moc, and skip its pass and its empty unit.
    get_target_property(_automoc ${_target} AUTOMOC)
    if(_automoc AND NOT "Qt6::Core" IN_LIST _links)
      set_target_properties(${_target} PROPERTIES AUTOMOC OFF)
    endif()
    get_target_property(_sources ${_target} SOURCES)
    list(FILTER _sources INCLUDE REGEX "\\.cpp$")
    list(LENGTH _sources _count)
    if(_count EQUAL 0 OR NOT _precompile)
      continue()
    endif()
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
    # Qt has every unit built as position-independent code for a library (-fPIC after a
    # program's -fPIE), so its programs and libraries share a header.
    get_target_property(_type ${_target} TYPE)
    if(_key MATCHES "_qt")
    elseif(_type STREQUAL "EXECUTABLE")
      string(APPEND _key "_program")
    else()
      string(APPEND _key "_library")
    endif()
    if(_key MATCHES "_qt")
      _korvu_pch_skip_keyword_sources(${_target})
    endif()
    if(NOT _reuse)
      if(_count GREATER_EQUAL KORVU_PCH_MIN_SOURCES)
        target_precompile_headers(${_target} PRIVATE ${_headers})
        # Without the file's time in the header, ccache can cache the units built over it.
        target_compile_options(${_target} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
      endif()
      continue()
    endif()
    if(NOT DEFINED _holder_${_key})
      _korvu_pch_holder(_holder_${_key} ${_key} "${_headers}")
      list(APPEND _holders ${_key})
    endif()
    target_precompile_headers(${_target} REUSE_FROM ${_holder_${_key}})
    target_compile_options(${_target} PRIVATE ${KORVU_PCH_GCC_QUIET})
  endforeach()
  if(_holders)
    list(JOIN _holders ", " _holders)
    message(STATUS "Precompiled headers: ${_holders}")
  endif()
endfunction()
