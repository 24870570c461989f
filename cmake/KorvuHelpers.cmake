# Shared build rules of the KORVU folders.

function(korvu_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
  if(KORVU_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# Folders that never belong to a library, at any depth: test programs, fuzz targets and
# the programs' own main files.
set(KORVU_NOT_LIBRARY_DIRS tests fuzz main)

# korvu_sources(out_var [EXCLUDE path ...]): every source of the current folder and its
# sub-folders, without the folders above, the EXCLUDE folders and files (relative to the
# current one) and any sub-folder with a CMakeLists.txt of its own (a library of its own).
function(korvu_sources out_var)
  cmake_parse_arguments(ARG "" "" "EXCLUDE" ${ARGN})
  file(GLOB_RECURSE _all CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  set(_kept)
  foreach(_file IN LISTS _all)
    file(RELATIVE_PATH _rel ${CMAKE_CURRENT_SOURCE_DIR} ${_file})
    get_filename_component(_dir ${_rel} DIRECTORY)
    set(_skip OFF)
    if(_rel IN_LIST ARG_EXCLUDE)
      set(_skip ON)
    endif()
    set(_walk "${_dir}")
    while(NOT "${_walk}" STREQUAL "" AND NOT _skip)
      get_filename_component(_name "${_walk}" NAME)
      if(_name IN_LIST KORVU_NOT_LIBRARY_DIRS OR _walk IN_LIST ARG_EXCLUDE
         OR EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_walk}/CMakeLists.txt)
        set(_skip ON)
      endif()
      get_filename_component(_walk "${_walk}" DIRECTORY)
    endwhile()
    if(NOT _skip)
      list(APPEND _kept ${_file})
    endif()
  endforeach()
  set(${out_var} ${_kept} PARENT_SCOPE)
endfunction()

# korvu_library(name [EXCLUDE path ...] [DEPS ...]): a static library of the sources
# korvu_sources finds, public include root at the repository top.
function(korvu_library name)
  cmake_parse_arguments(ARG "" "" "EXCLUDE;DEPS" ${ARGN})
  korvu_sources(_sources EXCLUDE ${ARG_EXCLUDE})
  list(FILTER _sources INCLUDE REGEX "\\.(c|cpp)$")
  if(NOT _sources)
    # A subsystem of headers only: its dependants link it all the same.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  korvu_sources(_sources EXCLUDE ${ARG_EXCLUDE})
  add_library(${name} STATIC ${_sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  korvu_warnings(${name})
endfunction()

# korvu_tests(name [DIR dir] [DEPS ...] [NOT_WHOLE]): one GoogleTest program of every *.cpp of
# DIR (default: the current folder's tests/), registered with CTest test by test, and once
# more whole in a shuffled order as <name>.whole_shuffled (label "whole"), so a case that
# leans on another's state fails in CI. NOT_WHOLE leaves that run out for a program whose
# whole run is long (the program's own runs). Tests pin the time zone and run Qt offscreen.
function(korvu_tests name)
  if(NOT KORVU_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "NOT_WHOLE" "DIR" "DEPS" ${ARGN})
  if(NOT ARG_DIR)
    set(ARG_DIR ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  endif()
  file(GLOB _sources CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp)
  if(NOT _sources)
    return()
  endif()
  add_executable(${name} ${_sources})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${ARG_DIR})
  korvu_warnings(${name})
  # Under the sanitizers a test runs several times slower (an end-to-end program run takes
  # about two minutes under asan on a busy machine), so it gets the sanitizer presets' time.
  set(_timeout 120)
  if(KORVU_SANITIZE)
    set(_timeout 600)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${_timeout})
  # The environment is set by a file CTest reads after the discovered list, not through the
  # discovery's PROPERTIES: those pass through several list expansions, which split a
  # many-variable ENVIRONMENT (however escaped) so that only its first variable arrived.
  # Without QT_QPA_PLATFORM a widget test then needs a display, and fails where none is set.
  set(_environment_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_environment.cmake)
  file(WRITE ${_environment_file}
    "if(DEFINED ${name}_TESTS)\n"
    "  set_tests_properties(\${${name}_TESTS} PROPERTIES ENVIRONMENT\n"
    "    \"TZ=Asia/Kolkata;QT_QPA_PLATFORM=offscreen;KORVU_TEST_DATA=${ARG_DIR}/data\")\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_environment_file})
  if(NOT ARG_NOT_WHOLE)
    # Every case in one process, in an order of gtest's choosing: the run a case that
    # needs another to have run first (or not) fails in. The seed is in the output. Its
    # cost puts it at the head of a parallel run, so the long whole runs do not trail it.
    set(_whole_timeout 600)
    if(KORVU_SANITIZE)
      set(_whole_timeout 1800)
    endif()
    add_test(NAME ${name}.whole_shuffled COMMAND ${name} --gtest_shuffle)
    set_tests_properties(${name}.whole_shuffled PROPERTIES LABELS whole TIMEOUT ${_whole_timeout} COST 1000
      ENVIRONMENT "TZ=Asia/Kolkata;QT_QPA_PLATFORM=offscreen;KORVU_TEST_DATA=${ARG_DIR}/data")
  endif()
endfunction()

# korvu_fuzz(name SOURCE file CORPUS dir DEPS ...): a fuzz target that defines
# LLVMFuzzerTestOneInput. With KORVU_BUILD_FUZZ (clang) it links libFuzzer; in every
# other build it links a plain driver. Either way a CTest test replays the committed
# corpus (in the fuzz build: libFuzzer runs each input once and does not fuzz).
function(korvu_fuzz name)
  if(NOT KORVU_BUILD_TESTS AND NOT KORVU_BUILD_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "SOURCE;CORPUS" "DEPS" ${ARGN})
  if(KORVU_BUILD_FUZZ)
    add_executable(${name} ${ARG_SOURCE})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    add_dependencies(korvu_fuzzers ${name})
    add_test(NAME ${name}.replay COMMAND ${name} -runs=0 ${ARG_CORPUS})
    set_tests_properties(${name}.replay PROPERTIES ENVIRONMENT "TZ=Asia/Kolkata" TIMEOUT 300)
  else()
    # The driver is the same for every target: compiled once, its object linked into each.
    if(NOT TARGET korvu_fuzz_replay_main)
      add_library(korvu_fuzz_replay_main OBJECT ${PROJECT_SOURCE_DIR}/cmake/fuzz_replay_main.cpp)
      korvu_warnings(korvu_fuzz_replay_main)
    endif()
    add_executable(${name} ${ARG_SOURCE} $<TARGET_OBJECTS:korvu_fuzz_replay_main>)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  korvu_warnings(${name})
  if(KORVU_BUILD_TESTS AND NOT KORVU_BUILD_FUZZ)
    add_test(NAME ${name}.replay COMMAND ${name} ${ARG_CORPUS})
    set_tests_properties(${name}.replay PROPERTIES ENVIRONMENT "TZ=Asia/Kolkata" TIMEOUT 120)
  endif()
endfunction()
