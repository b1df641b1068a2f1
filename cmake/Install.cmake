# What `cmake --install` puts under the prefix, all of it relative so that a
# moved prefix keeps working:
#   bin/zelvora, bin/osp-run                 the commands
#   LIBDIR/libosp.so                         the runtime
#   LIBDIR/libosp-window.so                  its window display (SDL2), loaded
#                                            from beside libosp.so when wanted
#   LIBDIR/zelvora/libZelvora.so             the application, found by zelvora
#                                            from its own location
#   share/zelvora/Res                        the pictures
#   share/applications, share/icons/hicolor  the desktop menu entry and icon
#   share/man/man1/zelvora.1.gz              the manual
# RPATHs use $ORIGIN, so nothing installed needs the build tree or
# LD_LIBRARY_PATH.
include(GNUInstallDirs)

# Installing (and so cpack) takes the tree as built rather than building
# every target first: packaging inside a test must not turn into a build.
# `make package` still builds first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(ZELVORA_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(ZELVORA_INSTALL_APPDIR ${CMAKE_INSTALL_LIBDIR}/zelvora)

# zelvora and osp-run (launcher/) look in $ORIGIN/../LIBDIR. The application
# is loaded by a launcher that has the runtime already; its own RPATH serves
# any other host that dlopens it.
set_target_properties(Zelvora PROPERTIES INSTALL_RPATH "$ORIGIN/..")

install(TARGETS osp LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
if(TARGET osp-window)
  install(TARGETS osp-window LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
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

# Debian keeps manuals compressed; -n leaves the time out of the file.
set(man_gz ${CMAKE_BINARY_DIR}/man/zelvora.1.gz)
add_custom_command(
  OUTPUT ${man_gz}
  COMMAND ${CMAKE_COMMAND} -E copy ${ZELVORA_PACKAGING_DIR}/zelvora.1 ${CMAKE_BINARY_DIR}/man/zelvora.1
  COMMAND gzip -9nf ${CMAKE_BINARY_DIR}/man/zelvora.1
  DEPENDS ${ZELVORA_PACKAGING_DIR}/zelvora.1
  VERBATIM)
install(FILES ${man_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

add_custom_target(zelvora-install-files ALL DEPENDS ${icon_outputs} ${man_gz})
