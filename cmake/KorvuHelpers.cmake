# Shared build rules of the KORVU folders.

function(korvu_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
  if(KORVU_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# korvu_library(name [DEPS ...]): a static library of every source file in the
# current folder (not its subfolders), public include root at the repository top.
function(korvu_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c
       ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(${name} STATIC ${_sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  korvu_warnings(${name})
endfunction()

# korvu_tests(name [DIR dir] [DEPS ...]): one GoogleTest program of every *.cpp of
# DIR (default: the current folder's tests/), registered with CTest test by test. Tests pin the time zone and
# run Qt offscreen.
function(korvu_tests name)
  if(NOT KORVU_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "DIR" "DEPS" ${ARGN})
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
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "TZ=Asia/Kolkata;QT_QPA_PLATFORM=offscreen;KORVU_TEST_DATA=${ARG_DIR}/data"
               TIMEOUT 120)
endfunction()

# korvu_fuzz(name SOURCE file CORPUS dir DEPS ...): a fuzz target that defines
# LLVMFuzzerTestOneInput. With KORVU_BUILD_FUZZ (clang) it links libFuzzer; in every
# other build it links a plain driver that replays the committed corpus, as a CTest test.
function(korvu_fuzz name)
  if(NOT KORVU_BUILD_TESTS AND NOT KORVU_BUILD_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "SOURCE;CORPUS" "DEPS" ${ARGN})
  if(KORVU_BUILD_FUZZ)
    add_executable(${name} ${ARG_SOURCE})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  else()
    add_executable(${name} ${ARG_SOURCE} ${PROJECT_SOURCE_DIR}/cmake/fuzz_replay_main.cpp)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  korvu_warnings(${name})
  if(KORVU_BUILD_TESTS AND NOT KORVU_BUILD_FUZZ)
    add_test(NAME ${name}.replay COMMAND ${name} ${ARG_CORPUS})
    set_tests_properties(${name}.replay PROPERTIES ENVIRONMENT "TZ=Asia/Kolkata" TIMEOUT 120)
  endif()
endfunction()
