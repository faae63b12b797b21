# Packs one source tree with the native tzkbuilder and with tzkbuilder.exe under the emulator
# and fails unless the two packages are the same, byte for byte.
#
#   cmake -DNATIVE_BUILDER=... -DWINDOWS_BUILDER=... -DEMULATOR=wine|args -DWORK_DIR=... -P same_bytes.cmake
#
# The tree holds what could set the two apart: names that sort differently with and without
# case folding, spaces, nested folders, an empty file and an empty folder, a file of a few
# hundred kilobytes with every byte value but zero (CR LF, lone LF and CR, the Ctrl-Z that ends
# a file read in text mode), and a binary file holding zeros. Names are ASCII: others are bytes
# in the system code page on Windows and need not match what a POSIX file system stores.
cmake_minimum_required(VERSION 3.25)

foreach(var NATIVE_BUILDER WINDOWS_BUILDER EMULATOR WORK_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()
string(REPLACE "|" ";" emulator "${EMULATOR}")

file(REMOVE_RECURSE "${WORK_DIR}")
set(tree "${WORK_DIR}/Source Tree")

# Every byte from 1 to 255, then the line ends a text-mode reader or writer would change.
set(codes "")
foreach(code RANGE 1 255)
  list(APPEND codes ${code})
endforeach()
string(ASCII ${codes} all_bytes)
string(ASCII 13 10 10 13 26 13 10 line_ends)
string(REPEAT "${all_bytes}${line_ends}" 1200 big)  # about 310 KB

file(WRITE "${tree}/ReadMe.TXT" "Read me first.\r\nSecond line.\n")
file(WRITE "${tree}/empty.bin" "")
file(WRITE "${tree}/ab.txt" "ab")
file(WRITE "${tree}/A_B.txt" "A_B")  # before ab.txt in raw bytes, after it once folded
file(WRITE "${tree}/Zeta" "last of the top level")
file(WRITE "${tree}/Sounds/Door Open.WAV" "${big}")
file(WRITE "${tree}/Sounds/door close.wav" "${line_ends}")
file(WRITE "${tree}/Sounds/Deeper Still/Nested Folder/Bottom File.dat" "bottom")
file(WRITE "${tree}/Sounds/Deeper Still/aLpHa.Txt" "alpha")
file(MAKE_DIRECTORY "${tree}/Empty Folder")
file(MAKE_DIRECTORY "${tree}/Bin Files")
file(COPY_FILE "${WINDOWS_BUILDER}" "${tree}/Bin Files/Tool Copy.exe")

# Both builders must pack every file: a tree that one of them cannot read would prove nothing.
set(resources 10)

function(pack name)
  execute_process(COMMAND ${ARGN} "${name}" "Source Tree"
    WORKING_DIRECTORY "${WORK_DIR}"
    RESULT_VARIABLE status
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ARGN} ${name} \"Source Tree\" failed (${status}):\n${output}")
  endif()
  if(NOT output MATCHES "total number of ${resources} resources")
    message(FATAL_ERROR "${ARGN} did not pack the ${resources} files of the tree:\n${output}")
  endif()
endfunction()

pack(native.tzk "${NATIVE_BUILDER}")
pack(windows.tzk ${emulator} "${WINDOWS_BUILDER}")

execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files
  "${WORK_DIR}/native.tzk" "${WORK_DIR}/windows.tzk" RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  message(FATAL_ERROR "native.tzk and windows.tzk differ (both in ${WORK_DIR})")
endif()
file(SIZE "${WORK_DIR}/native.tzk" size)
message(STATUS "native.tzk and windows.tzk are the same ${size} bytes")
