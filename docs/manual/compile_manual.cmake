# Compiles the manual in WORK, where its pages already are. The project file
# and the table of contents are written in UTF-8 and go into Windows-1251,
# the code page in which help viewers read them for a Russian help file.
# Any warning of chmcmd (a link to a page that is not there) stops the build.
foreach(name SLFManual.hhp toc.hhc)
  execute_process(
    COMMAND ${ICONV} -f UTF-8 -t WINDOWS-1251 "${SOURCE}/${name}"
    OUTPUT_FILE "${WORK}/${name}"
    RESULT_VARIABLE result
  )
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${name} cannot be written in Windows-1251")
  endif()
endforeach()

file(REMOVE "${WORK}/SLFManual.chm")
execute_process(
  COMMAND ${CHMCMD} SLFManual.hhp
  WORKING_DIRECTORY "${WORK}"
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output
)
if(NOT result EQUAL 0 OR output MATCHES "Warning|Error" OR NOT EXISTS "${WORK}/SLFManual.chm")
  message(FATAL_ERROR "chmcmd could not compile the manual:\n${output}")
endif()
file(COPY_FILE "${WORK}/SLFManual.chm" "${OUTPUT}")
