# Lists the compiled manual with 7z and checks that each page of its sources
# (every .html and .css in SOURCES) and the table of contents are in it.
execute_process(
  COMMAND ${SEVENZIP} l -slt "${CHM}"
  RESULT_VARIABLE result
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "7z cannot list ${CHM}:\n${errors}")
endif()

file(GLOB pages RELATIVE "${SOURCES}" "${SOURCES}/*.html" "${SOURCES}/*.css")
list(LENGTH pages count)
if(count EQUAL 0)
  message(FATAL_ERROR "no pages found in ${SOURCES}")
endif()

set(missing)
foreach(page IN LISTS pages ITEMS toc.hhc)
  string(FIND "${listing}" "\nPath = ${page}\n" at)
  if(at EQUAL -1)
    list(APPEND missing ${page})
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "missing from ${CHM}: ${missing}\n7z listed:\n${listing}")
endif()
message(STATUS "${CHM} holds all ${count} pages")
