# cmake -DSOURCE_ROOT=<src> [-DTOOLS_ROOT=<tools>] -P check_layers.cmake
# Fails, naming every offending line, when a file of one layer includes a header of a layer that
# the table in layers.cmake does not let it use. The files under SOURCE_ROOT are in the layers of
# src/, those under TOOLS_ROOT in the tools' layers.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/layers.cmake)

# The layer of a path relative to its root: its first folder, a backend of the shell, or the
# release format.
function(layer_of relative result)
  if(relative MATCHES "^(shell/(gtk|win32)|update/release)/")
    set(${result} ${CMAKE_MATCH_1} PARENT_SCOPE)
  elseif(relative MATCHES "^([^/]+)/")
    set(${result} ${CMAKE_MATCH_1} PARENT_SCOPE)
  else()
    set(${result} "" PARENT_SCOPE)
  endif()
endfunction()

set(known_layers ${VELMOR_LAYERS} ${VELMOR_TOOL_LAYERS})
set(violations "")

# check_root(ROOT LAYERS...): every source under ROOT lies in one of LAYERS and includes only
# what its layer may use.
function(check_root root)
  file(GLOB_RECURSE sources ${root}/*.h ${root}/*.cpp ${root}/*.h.in)
  foreach(source ${sources})
    file(RELATIVE_PATH relative ${root} ${source})
    layer_of(${relative} from)
    if(NOT "${from}" IN_LIST ARGN)
      string(APPEND violations "\n  ${relative}: not in a known layer")
      continue()
    endif()
    file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"[^\"]+\"")
    foreach(line ${includes})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([^\"]+)\".*" "\\1" header "${line}")
      layer_of(${header} to)
      # Headers without a folder are generated next to their user or belong to a library.
      if("${to}" STREQUAL "" OR "${to}" STREQUAL "${from}")
        continue()
      endif()
      if(NOT "${to}" IN_LIST known_layers)
        continue()
      endif()
      if(NOT "${to}" IN_LIST VELMOR_LAYER_USES_${from})
        string(APPEND violations "\n  ${relative}: includes ${header} (${from} may not use ${to})")
      endif()
    endforeach()
  endforeach()
  set(violations "${violations}" PARENT_SCOPE)
endfunction()

check_root(${SOURCE_ROOT} ${VELMOR_LAYERS})
if(DEFINED TOOLS_ROOT)
  check_root(${TOOLS_ROOT} ${VELMOR_TOOL_LAYERS})
endif()

if(violations)
  message(FATAL_ERROR "An include reaches across the layers:${violations}")
endif()
