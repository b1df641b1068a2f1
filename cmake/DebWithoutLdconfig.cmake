# Run by cpack after it made the package (CPACK_POST_BUILD_SCRIPTS). cpack
# adds postinst and postrm scripts that call ldconfig whenever a library lies
# in a folder under /usr/lib, even a private one such as /usr/lib/zelvora,
# which the dynamic linker never searches. They do nothing for this package,
# so it is rebuilt without them; its files are unchanged.
find_program(DPKG_DEB dpkg-deb REQUIRED)
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT deb MATCHES "[.]deb$")
    continue()
  endif()
  set(tree ${deb}.tree)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND ${DPKG_DEB} -R ${deb} ${tree} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "dpkg-deb -R ${deb} failed")
  endif()
  foreach(script postinst postrm)
    file(STRINGS ${tree}/DEBIAN/${script} lines ENCODING UTF-8)
    list(FILTER lines EXCLUDE REGEX "^(#!/bin/sh|set -e|if \\[ \"\\$1\" = \"(configure|remove)\" \\]; then|\tldconfig|fi|)$")
    if(lines)
      message(FATAL_ERROR "${script} does more than call ldconfig: ${lines}")
    endif()
    file(REMOVE ${tree}/DEBIAN/${script})
  endforeach()
  execute_process(COMMAND ${DPKG_DEB} --root-owner-group -Zgzip -b ${tree} ${deb}
                  OUTPUT_QUIET RESULT_VARIABLE failed)
  file(REMOVE_RECURSE ${tree})
  if(failed)
    message(FATAL_ERROR "dpkg-deb -b ${deb} failed")
  endif()
endforeach()
