# SPDX-License-Identifier: MIT
# The hardening that Debian's dpkg-buildflags gives a package build on
# bookworm (DEB_BUILD_MAINT_OPTIONS=hardening=+all), written out here so that
# what the package holds does not depend on whether dpkg-dev is installed on
# the build machine. Fortify needs optimisation, so unoptimised trees (the
# sanitizer build) go without it; everything else applies to every tree.
option(ZELVORA_HARDENING "Build with Debian's hardening flags" ON)
if(ZELVORA_HARDENING)
  add_compile_options(-fstack-protector-strong -fstack-clash-protection -fcf-protection
                      -Wformat -Werror=format-security)
  add_link_options(-Wl,-z,relro -Wl,-z,now)
  if(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
    add_compile_definitions(_FORTIFY_SOURCE=2)
  endif()
endif()

# A reproducible build (one given SOURCE_DATE_EPOCH, as every Debian package
# build is) keeps the folders it was built in out of the binaries' debug
# information and __FILE__, as dpkg-buildflags' fixfilepath does. The build
# tree's RPATH stays absolute (tests run copies of its programs from
# elsewhere); install rewrites it in place, so the length of the build
# folder's path, though not its name, still shapes what is installed.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=. -ffile-prefix-map=${PROJECT_BINARY_DIR}=build)
endif()
