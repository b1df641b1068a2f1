# The hardening that Debian's dpkg-buildflags gives a package build on
# bookworm (DEB_BUILD_MAINT_OPTIONS=hardening=+all), written out here so that
# what the package holds does not depend on whether dpkg-dev is installed on
# the build machine. Optimised builds only: the sanitizer build checks more
# than fortify does and does not mix with it.
option(ZELVORA_HARDENING "Build optimised trees with Debian's hardening flags" ON)
set(ZELVORA_HARDENING_COMPILE_FLAGS
  -fstack-protector-strong -fstack-clash-protection -fcf-protection -Wformat -Werror=format-security)
set(ZELVORA_HARDENING_LINK_FLAGS -Wl,-z,relro -Wl,-z,now)
if(ZELVORA_HARDENING AND CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
  add_compile_options(${ZELVORA_HARDENING_COMPILE_FLAGS})
  # Fortify needs optimisation, which these build types have.
  add_compile_definitions(_FORTIFY_SOURCE=2)
  add_link_options(${ZELVORA_HARDENING_LINK_FLAGS})
endif()
