# Compiles the manual NAME in WORK, where its pages already are. The project
# file NAME.hhp and the table of contents are written in UTF-8 and go into
# CODEPAGE, the code page in which help viewers read them for a help file of
# that language. Any warning of chmcmd (a link to a page that is not there)
# stops the build.
foreach(file ${NAME}.hhp toc.hhc)
  execute_process(
    COMMAND ${ICONV} -f UTF-8 -t ${CODEPAGE} "${SOURCE}/${file}"
    OUTPUT_FILE "${WORK}/${file}"
    RESULT_VARIABLE result
  )
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${file} cannot be written in ${CODEPAGE}")
  endif()
endforeach()

file(REMOVE "${WORK}/${NAME}.chm")
execute_process(
  COMMAND ${CHMCMD} ${NAME}.hhp
  WORKING_DIRECTORY "${WORK}"
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output
)
if(NOT result EQUAL 0 OR output MATCHES "Warning|Error" OR NOT EXISTS "${WORK}/${NAME}.chm")
  message(FATAL_ERROR "chmcmd could not compile the manual:\n${output}")
endif()
file(COPY_FILE "${WORK}/${NAME}.chm" "${OUTPUT}")
