# SPDX-License-Identifier: MIT
# The texts marked tr("...") in runtime/ and launcher/ against a catalogue:
# a text the catalogue does not translate fails.
file(GLOB_RECURSE sources RELATIVE ${SOURCE} ${SOURCE}/runtime/*.cpp ${SOURCE}/launcher/*.cpp)
list(SORT sources)
execute_process(COMMAND ${XGETTEXT} --from-code=UTF-8 -k -ktr -o ${POT} ${sources}
  WORKING_DIRECTORY ${SOURCE} RESULT_VARIABLE r ERROR_VARIABLE err)
if(NOT r EQUAL 0)
  message(FATAL_ERROR "xgettext failed: ${err}")
endif()
execute_process(COMMAND ${MSGCMP} ${PO} ${POT} RESULT_VARIABLE r ERROR_VARIABLE err)
if(NOT r EQUAL 0)
  message(FATAL_ERROR "${PO} does not translate every text of the sources:\n${err}")
endif()
