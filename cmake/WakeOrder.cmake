# SPDX-License-Identifier: MIT
# The code of an idle wake, laid out together. After five seconds asleep a
# wake finds none of its code in the caches or the TLB, and on the machines
# measured most of its time in user space goes into fetching that code. The
# functions it runs (cmake/wake-order.txt, written by bench/wake_order.sh)
# come first in their library's .text, from lld's --symbol-ordering-file, on
# half the pages they spread over in source order, and the lines the
# processor fetches ahead are the wake's own. Without lld the libraries link
# as before; a function the file does not name, or a name the code no longer
# has, only keeps its place.
option(ZELVORA_WAKE_ORDER "Lay out the functions an idle wake runs together (links with lld)" ON)
set(ZELVORA_WAKE_ORDER_FILE ${CMAKE_CURRENT_LIST_DIR}/wake-order.txt)
set(zelvora_wake_order_on OFF)
# Not for the sanitizer build, which is not measured.
if(ZELVORA_WAKE_ORDER AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  include(CheckLinkerFlag)
  check_linker_flag(CXX "-fuse-ld=lld" ZELVORA_HAVE_LLD)
  if(ZELVORA_HAVE_LLD)
    set(zelvora_wake_order_on ON)
    add_compile_options(-ffunction-sections)
  else()
    message(STATUS "No lld: the libraries link without the idle wake's layout (apt-get install lld)")
  endif()
endif()

# zelvora_wake_order(TARGET): links the shared library TARGET with the layout.
function(zelvora_wake_order target)
  if(zelvora_wake_order_on)
    # sha1, the build ID GNU ld gives, which Debian's debug packages expect.
    target_link_options(${target} PRIVATE -fuse-ld=lld LINKER:--symbol-ordering-file=${ZELVORA_WAKE_ORDER_FILE}
                        LINKER:--no-warn-symbol-ordering LINKER:--build-id=sha1)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${ZELVORA_WAKE_ORDER_FILE})
  endif()
endfunction()
