# SPDX-License-Identifier: MIT
# What `cmake --install` puts under the prefix, all of it relative so that a
# moved prefix keeps working:
#   bin/zelvora, bin/osp-run                 the commands
#   LIBDIR/zelvora/libosp.so                 the runtime, private to Zelvora
#                                            (no soname, so not on the
#                                            library path)
#   LIBDIR/zelvora/libosp-window.so          its window display (SDL2), loaded
#                                            from beside libosp.so when wanted
#   LIBDIR/zelvora/libosp-launcher.so        the launcher module, loaded by
#                                            zelvora and osp-run to start an
#                                            application
#   LIBDIR/zelvora/libZelvora.so             the application, found by zelvora
#                                            from its own location
#   share/zelvora/Res                        the pictures
#   share/applications, share/icons/hicolor  the desktop menu entry and icon
#   share/metainfo                           the AppStream description
#   share/man/man1/zelvora.1.gz, osp-run.1.gz  the manual
#   share/doc/zelvora/LICENSE                the licence (ZELVORA_INSTALL_LICENSE;
#                                            a Debian package carries it as
#                                            its copyright file instead)
# RPATHs use $ORIGIN, so nothing installed needs the build tree or
# LD_LIBRARY_PATH. Debian's own files (copyright, changelog.Debian, lintian
# overrides) come from debian/ and only with the package.
include(GNUInstallDirs)

# Installing takes the tree as built rather than building
# every target first: an install inside a test must not turn into a build.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(ZELVORA_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(ZELVORA_INSTALL_APPDIR ${CMAKE_INSTALL_LIBDIR}/zelvora)

# zelvora and osp-run (launcher/) look in $ORIGIN/../LIBDIR/zelvora. The
# application is loaded by a launcher that has the runtime already; its own
# RPATH serves any other host that dlopens it.
set_target_properties(Zelvora PROPERTIES INSTALL_RPATH "$ORIGIN")

install(TARGETS osp LIBRARY DESTINATION ${ZELVORA_INSTALL_APPDIR})
if(TARGET osp-window)
  install(TARGETS osp-window LIBRARY DESTINATION ${ZELVORA_INSTALL_APPDIR})
endif()
install(TARGETS Zelvora LIBRARY DESTINATION ${ZELVORA_INSTALL_APPDIR})
# Drawn at build time by zelvora-pictures, which Zelvora depends on.
install(DIRECTORY ${ZELVORA_RES_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/zelvora/Res)

install(FILES ${ZELVORA_PACKAGING_DIR}/zelvora.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# The icon, scalable and at fixed sizes for menus that do not draw SVG, drawn
# by the picture generator so that no SVG renderer is needed.
set(ZELVORA_ICON_SIZES 16 24 32 48 64 128 256)
set(ZELVORA_ICON_DIR ${CMAKE_BINARY_DIR}/icons)
set(icon_outputs ${ZELVORA_ICON_DIR}/zelvora.svg)
foreach(size ${ZELVORA_ICON_SIZES})
  list(APPEND icon_outputs ${ZELVORA_ICON_DIR}/${size}x${size}/zelvora.png)
  install(FILES ${ZELVORA_ICON_DIR}/${size}x${size}/zelvora.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_command(
  OUTPUT ${icon_outputs}
  COMMAND zelvora-pictures --icons ${ZELVORA_ICON_DIR} ${ZELVORA_ICON_SIZES}
  DEPENDS zelvora-pictures
  COMMENT "Drawing the icon into ${ZELVORA_ICON_DIR}"
  VERBATIM)
install(FILES ${ZELVORA_ICON_DIR}/zelvora.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# The manuals carry the release's version and date.
set(man_gz ${CMAKE_BINARY_DIR}/man/zelvora.1.gz)
add_custom_command(
  OUTPUT ${man_gz}
  COMMAND ${CMAKE_COMMAND} -DIN=${ZELVORA_PACKAGING_DIR}/zelvora.1 -DOUT=${CMAKE_BINARY_DIR}/man/zelvora.1
          -DVERSION=${PROJECT_VERSION} -DDATE=${ZELVORA_MANUAL_DATE} -P ${PROJECT_SOURCE_DIR}/cmake/Manual.cmake
  DEPENDS ${ZELVORA_PACKAGING_DIR}/zelvora.1 ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/cmake/Manual.cmake
  VERBATIM)
# osp-run's page points at zelvora's, which documents both.
set(osp_run_man_gz ${CMAKE_BINARY_DIR}/man/osp-run.1.gz)
add_custom_command(
  OUTPUT ${osp_run_man_gz}
  COMMAND ${CMAKE_COMMAND} -E copy ${ZELVORA_PACKAGING_DIR}/osp-run.1 ${CMAKE_BINARY_DIR}/man/osp-run.1
  COMMAND gzip -9nf ${CMAKE_BINARY_DIR}/man/osp-run.1
  DEPENDS ${ZELVORA_PACKAGING_DIR}/osp-run.1
  VERBATIM)
install(FILES ${man_gz} ${osp_run_man_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The software centres' description.
set(metainfo ${CMAKE_BINARY_DIR}/metainfo/org.zelvora.zelvora.metainfo.xml)
configure_file(${ZELVORA_PACKAGING_DIR}/zelvora.metainfo.xml ${metainfo} @ONLY)
install(FILES ${metainfo} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
option(ZELVORA_INSTALL_LICENSE "Install LICENSE under share/doc/zelvora" ON)
if(ZELVORA_INSTALL_LICENSE)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/zelvora)
endif()

add_custom_target(zelvora-install-files ALL DEPENDS ${icon_outputs} ${man_gz} ${osp_run_man_gz})
