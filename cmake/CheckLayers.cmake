# SPDX-License-Identifier: MIT
# The one-way rule of the layers, as includes: each area of runtime/ may
# include only the areas listed for it, and the application (app/, status/,
# settings/) only the platform's <osp/...> headers and its own. Run by the
# osp_layers target on every build: cmake -DROOT=<source> -P CheckLayers.cmake
#
# An area is a folder of runtime/; a display backend (display/headless,
# display/window, display/terminal) is an area of its own, and only the
# launcher and the tests may pick one. The power summary (services/power)
# and the status lines (services/statusline) are areas of their own as well:
# zelvora's light front links them without libosp, so they may reach only the
# battery and base. What each area is for, and why the arrows point where
# they do: docs/architecture.md.

set(allowed_base        base)
set(allowed_loop        loop base)
set(allowed_draw        draw base)
set(allowed_registry    registry base)
set(allowed_battery     battery base)
set(allowed_display     display draw battery base)
set(allowed_display/headless display display/headless draw battery base)
set(allowed_display/window   display display/window draw battery base)
set(allowed_display/terminal display display/terminal draw battery base)
set(allowed_services    services services/power services/statusline loop battery draw base)  # draw: the tray icon is drawn by the runtime
set(allowed_services/power      services/power battery base)
set(allowed_services/statusline services/statusline services/power battery base)
set(allowed_controls    controls draw loop display base)
set(allowed_screen      screen controls display draw loop battery base)
set(allowed_inspect     inspect controls draw loop display battery base)
set(allowed_memory      memory base)
set(allowed_lifecycle   lifecycle screen inspect controls draw loop display battery registry memory services services/power base)

set(problems "")

# The area an include or a file belongs to: "display/window/X.h" is
# display/window, "display/Display.h" is display, "draw/Png.h" is draw,
# "services/power/X.h" is services/power.
function(area_of path out)
  string(REGEX MATCH "^[^/]+" first "${path}")
  if(first STREQUAL "display" AND path MATCHES "^display/([^/]+)/")
    set(${out} "display/${CMAKE_MATCH_1}" PARENT_SCOPE)
  elseif(path MATCHES "^services/(power|statusline)/")
    set(${out} "services/${CMAKE_MATCH_1}" PARENT_SCOPE)
  else()
    set(${out} "${first}" PARENT_SCOPE)
  endif()
endfunction()

file(GLOB_RECURSE runtime_files RELATIVE ${ROOT}/runtime ${ROOT}/runtime/*.h ${ROOT}/runtime/*.cpp)
foreach(rel ${runtime_files})
  area_of("${rel}" from)
  if(NOT DEFINED allowed_${from})
    string(APPEND problems "runtime/${rel}: area '${from}' has no entry in cmake/CheckLayers.cmake\n")
    continue()
  endif()
  file(STRINGS ${ROOT}/runtime/${rel} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line ${includes})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" inc "${line}")
    if(NOT inc MATCHES "/")
      continue()  # a header beside the file
    endif()
    area_of("${inc}" to)
    list(FIND allowed_${from} "${to}" found)
    if(found EQUAL -1)
      string(APPEND problems "runtime/${rel}: '${from}' may not include \"${inc}\" (${to}); see docs/architecture.md\n")
    endif()
  endforeach()
endforeach()

foreach(dir app status settings)
  file(GLOB_RECURSE app_files ${ROOT}/${dir}/*.h ${ROOT}/${dir}/*.cpp)
  foreach(path ${app_files})
    file(STRINGS ${path} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${includes})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" inc "${line}")
      if(inc MATCHES "/")
        file(RELATIVE_PATH rel ${ROOT} ${path})
        string(APPEND problems "${rel}: the application includes only <osp/...> and its own headers, not \"${inc}\"\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(problems)
  message(FATAL_ERROR "Include layering broken (see design.md, 'Layers and the one-way rule'):\n${problems}")
endif()
