# SPDX-License-Identifier: MIT
# cmake -DIN=PAGE -DOUT=FILE -DVERSION=V -DDATE=YYYY-MM-DD -P Manual.cmake
# Copies a manual page with its .TH line stamped with the release's version
# and date, then compresses it as Debian keeps manuals (-n: no time inside).
file(READ ${IN} page)
string(REGEX REPLACE "\n\\.TH ([^ ]+) ([0-9]+) [^ ]+ \"([^ ]+) [^\"]*\"" "\n.TH \\1 \\2 ${DATE} \"\\3 ${VERSION}\"" page "${page}")
file(WRITE ${OUT} "${page}")
execute_process(COMMAND gzip -9nf ${OUT} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "gzip ${OUT} failed")
endif()
