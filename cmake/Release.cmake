# SPDX-License-Identifier: MIT
# The release: its version is project()'s, its date the newest heading of
# CHANGELOG.md ("## VERSION (YYYY-MM-DD)"), which must name the same version.
# The AppStream file carries both. The manual's date is the build's
# SOURCE_DATE_EPOCH when one is given (a Debian build takes it from
# debian/changelog), else the release's, never the day of the build.
file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md zelvora_release REGEX "^## " LIMIT_COUNT 1)
if(NOT zelvora_release MATCHES "^## ([^ ]+) \\(([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])\\)$")
  message(FATAL_ERROR "CHANGELOG.md: the newest heading '${zelvora_release}' is not '## VERSION (YYYY-MM-DD)'")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "CHANGELOG.md's newest release is ${CMAKE_MATCH_1}, project() says ${PROJECT_VERSION}")
endif()
set(ZELVORA_RELEASE_VERSION ${PROJECT_VERSION})
set(ZELVORA_RELEASE_DATE ${CMAKE_MATCH_2})
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  # string(TIMESTAMP) reads SOURCE_DATE_EPOCH itself.
  string(TIMESTAMP ZELVORA_MANUAL_DATE "%Y-%m-%d" UTC)
else()
  set(ZELVORA_MANUAL_DATE ${ZELVORA_RELEASE_DATE})
endif()

set(ZELVORA_HOMEPAGE "https://zelvora.org" CACHE STRING "The project's homepage; screenshots lie under HOMEPAGE/screenshots")
