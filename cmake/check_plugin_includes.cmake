# A plug-in builds from the plug-in SDK alone: run as
#   cmake -DPLUGIN_DIR=<plug-in folder> -DSDK_HEADERS=<sdk_headers.cmake> -DUI_BASE=<ui_base.cmake> -P check_plugin_includes.cmake
# it fails, naming each, when a source of the plug-in (its tests and fuzz targets aside)
# includes a host header that is not the SDK's: of app/, net/, plugins/, base/, platform/
# (and the host's other folders) only the SDK's list, of ui/ only the UI base library's headers.
cmake_minimum_required(VERSION 3.25)

foreach(_input PLUGIN_DIR SDK_HEADERS UI_BASE)
  if(NOT DEFINED ${_input})
    message(FATAL_ERROR "check_plugin_includes: ${_input} not given")
  endif()
endforeach()
get_filename_component(PLUGIN_DIR "${PLUGIN_DIR}" ABSOLUTE)
include(${SDK_HEADERS})
include(${UI_BASE})

set(_allowed ${KORVU_PLUGIN_SDK_HEADERS})
foreach(_file IN LISTS KORVU_UI_BASE_FILES)
  if(_file MATCHES "\\.h$")
    list(APPEND _allowed ${_file})
  endif()
endforeach()

# TEMPORARY: includes being removed from Quotix on another branch; this list is emptied when
# that work is merged, and nothing may be added to it.
set(_temporary_exceptions
  plugins/plugin_codes.h
  base/records/trade_record.h
  base/records/underlying_master_store.h)
set(_temporary_exception_pattern "^base/master/")

set(_host_folders app net plugins base platform ui positions trades settings tools)
set(_not_plugin_code tests fuzz)

file(GLOB_RECURSE _sources RELATIVE ${PLUGIN_DIR}
     ${PLUGIN_DIR}/*.cpp ${PLUGIN_DIR}/*.c ${PLUGIN_DIR}/*.h ${PLUGIN_DIR}/*.hpp)
list(SORT _sources)
set(_refused)
set(_checked 0)
foreach(_source IN LISTS _sources)
  string(REPLACE "/" ";" _parts "${_source}")
  list(POP_BACK _parts)
  set(_skip OFF)
  foreach(_part IN LISTS _parts)
    if(_part IN_LIST _not_plugin_code)
      set(_skip ON)
    endif()
  endforeach()
  if(_skip)
    continue()
  endif()
  math(EXPR _checked "${_checked} + 1")
  file(STRINGS ${PLUGIN_DIR}/${_source} _lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(_line IN LISTS _lines)
    if(NOT _line MATCHES "#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"]")
      continue()
    endif()
    set(_header "${CMAKE_MATCH_1}")
    string(REGEX REPLACE "/.*" "" _top "${_header}")
    if(NOT _top IN_LIST _host_folders OR _header IN_LIST _allowed)
      continue()
    endif()
    if(_header IN_LIST _temporary_exceptions OR _header MATCHES "${_temporary_exception_pattern}")
      continue()
    endif()
    if(_top STREQUAL "ui")
      list(APPEND _refused "  ${_source}: ${_header} (not in the UI base library, ui/ui_base.cmake)")
    else()
      list(APPEND _refused "  ${_source}: ${_header} (not in the plug-in SDK, base/plugin_api/sdk_headers.cmake)")
    endif()
  endforeach()
endforeach()

if(_refused)
  list(JOIN _refused "\n" _text)
  message(FATAL_ERROR "Plug-in includes outside the plug-in SDK:\n${_text}")
endif()
message(STATUS "Plug-in includes: the ${_checked} sources of ${PLUGIN_DIR} include only the plug-in SDK")
