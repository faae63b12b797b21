# Packs the sample tree, then reads one resource back with the example and checks what it says.
execute_process(COMMAND ${BUILDER} ${WORK}/sample.tzk ${ASSETS} RESULT_VARIABLE built
  OUTPUT_QUIET)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "tzkbuilder failed: ${built}")
endif()
file(SIZE ${ASSETS}/sounds/door.wav expected)
execute_process(COMMAND ${EXAMPLE} ${WORK}/sample.tzk sounds/door.wav RESULT_VARIABLE status
  OUTPUT_VARIABLE out)
if(NOT status EQUAL 0 OR NOT out STREQUAL "sounds/door.wav: ${expected} bytes\n")
  message(FATAL_ERROR "read_resource said '${out}' (status ${status})")
endif()

# A package that is not there is said in the words tzk::Describe gives, the path named.
execute_process(COMMAND ${EXAMPLE} ${WORK}/missing.tzk sounds/door.wav RESULT_VARIABLE status
  OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT status EQUAL 1 OR NOT err MATCHES "^read_resource: not found: the package .*missing\\.tzk \\(")
  message(FATAL_ERROR "read_resource of a missing package said '${err}' (status ${status})")
endif()
