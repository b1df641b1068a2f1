# `cpack -G DEB` in a build tree: the install of cmake/Install.cmake under
# /usr as zelvora_VERSION-1_ARCH.deb. The libraries it links are found by
# dpkg-shlibdeps (dpkg-dev); the font is opened at run time, so it is named.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zelvora)
set(CPACK_PACKAGE_VENDOR "Zelvora developers")
set(CPACK_PACKAGE_CONTACT "${ZELVORA_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "battery status in a phone-style window")
set(CPACK_PACKAGE_DESCRIPTION "Zelvora shows the battery of the machine it runs on (or a simulated one)
as a picture in 10 % steps, with six estimates computed from the charge
level: talk time, recharge time, audio and video play, stand-by and Wi-Fi.
It refreshes every five seconds and at once when the charger is plugged or
unplugged, and remembers one of four colour schemes.
.
It runs in a window, in a terminal or headless, on its own runtime for the
Osp phone platform (libosp, included), and can be driven by scripts on a
virtual clock.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/DebWithoutLdconfig.cmake)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${ZELVORA_DEB_RELEASE})
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${ZELVORA_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core")
# On Wayland the window's title bar is drawn by libdecor's plugin; without it
# the window opens undecorated.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libdecor-0-plugin-1-cairo")

# `make package_source`: the sources only, never a build tree or the history.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/[.]git/" "/build[^/]*/" "[.]swp$")

include(CPack)
