# SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks every include of the program's own headers against the layer order:
#   platform < support < callmonitor, status < app
# A folder may include its own headers and those of the layers below it; callmonitor and status
# stand side by side and include nothing of each other. Run: cmake -DSOURCE_DIR=... -P this file.
set(rank_platform 0)
set(rank_support 1)
set(rank_callmonitor 2)
set(rank_status 2)
set(rank_app 3)
set(layers platform support callmonitor status app)

set(violations "")
foreach(layer IN LISTS layers)
  file(GLOB sources "${SOURCE_DIR}/${layer}/*.cpp" "${SOURCE_DIR}/${layer}/*.h")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"/]+)/.*$" "\\1" target "${line}")
      if(target STREQUAL line)
        # A bare "name.h": not one of the program's headers.
        continue()
      endif()
      if(NOT DEFINED rank_${target})
        list(APPEND violations "${source}: ${line} (unknown folder)")
      elseif(target STREQUAL layer)
        continue()
      elseif(NOT rank_${target} LESS rank_${layer})
        list(APPEND violations "${source}: ${line}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  list(JOIN violations "\n  " text)
  message(FATAL_ERROR "Includes against the layer order:\n  ${text}")
endif()
message(STATUS "Layer order kept")
