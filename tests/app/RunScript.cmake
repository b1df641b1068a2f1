# SPDX-License-Identifier: MIT
# cmake -DEXE=zelvora -DSCRIPT=file.script -DEXPECT=file.expect
#       -DLEVEL=n [-DCHARGING=1] -P RunScript.cmake
# Runs the launcher headless on a fresh registry folder and checks each dump
# line against the regular expression on the same line of EXPECT.
# The folder is this run's own (mktemp): two suites running at once in one
# build tree must not share it.
execute_process(COMMAND mktemp -d /tmp/zelvora-script-XXXXXX RESULT_VARIABLE made OUTPUT_VARIABLE DATA
  OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT made EQUAL 0)
  message(FATAL_ERROR "mktemp -d failed")
endif()
function(fail text)
  file(REMOVE_RECURSE ${DATA})
  message(FATAL_ERROR "${text}")
endfunction()
set(args --battery=sim --level=${LEVEL} --data=${DATA} --script=${SCRIPT})
if(CHARGING)
  list(APPEND args --charging)
endif()
execute_process(COMMAND ${EXE} ${args} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  fail("${EXE} exited with ${rc}: ${err}")
endif()
string(REGEX REPLACE "\n$" "" out "${out}")
string(REPLACE "\n" ";" dumps "${out}")
file(STRINGS ${EXPECT} patterns)
list(LENGTH dumps dumpCount)
list(LENGTH patterns patternCount)
if(NOT dumpCount EQUAL patternCount)
  fail("expected ${patternCount} dumps, got ${dumpCount}:\n${out}\n${err}")
endif()
math(EXPR last "${dumpCount} - 1")
foreach(i RANGE ${last})
  list(GET dumps ${i} dump)
  list(GET patterns ${i} pattern)
  if(NOT dump MATCHES "${pattern}")
    math(EXPR n "${i} + 1")
    fail("dump ${n} does not match\n  ${pattern}\n${dump}")
  endif()
endforeach()
file(REMOVE_RECURSE ${DATA})
