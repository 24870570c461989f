# The tag dictionary's header (base/tags.h in the generated include folder), made from
# base/tags.txt. A change to either file makes the next build configure again, and the
# header is rewritten only when its text changes, so an unchanged dictionary rebuilds nothing.
find_program(KORVU_AWK NAMES mawk gawk awk REQUIRED)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/base/tags.txt ${PROJECT_SOURCE_DIR}/cmake/tags.awk)
execute_process(COMMAND ${KORVU_AWK} -f ${PROJECT_SOURCE_DIR}/cmake/tags.awk ${PROJECT_SOURCE_DIR}/base/tags.txt
                OUTPUT_VARIABLE _korvu_tags RESULT_VARIABLE _korvu_tags_result ERROR_VARIABLE _korvu_tags_error)
if(NOT _korvu_tags_result EQUAL 0)
  message(FATAL_ERROR "base/tags.txt: ${_korvu_tags_error}")
endif()
file(WRITE ${CMAKE_BINARY_DIR}/generated/base/tags.h.new "${_korvu_tags}")
configure_file(${CMAKE_BINARY_DIR}/generated/base/tags.h.new ${CMAKE_BINARY_DIR}/generated/base/tags.h COPYONLY)
