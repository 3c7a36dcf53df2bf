# The layers of src/ and what each may include, lowest first. A folder is a layer; shell/gtk and
# shell/win32, the toolkits' backends, are layers of their own above shell, and update/release,
# the release format, one below net. An include of a layer not listed for its folder fails the
# build.
set(VELMOR_LAYERS base update/release net update install selftest play selfupdate diagnose shell
    shell/gtk shell/win32 app starter main)
set(VELMOR_LAYER_USES_base "")
# The format the publisher writes and the launcher reads: rules over bytes, no network, no files.
set(VELMOR_LAYER_USES_update/release base)
set(VELMOR_LAYER_USES_net base)
set(VELMOR_LAYER_USES_update base update/release net)
set(VELMOR_LAYER_USES_install base update/release net update)
set(VELMOR_LAYER_USES_selftest base update/release net update install)
set(VELMOR_LAYER_USES_play base update/release net update install)
# The launcher replacing its own program with a newer signed build, and the layout of the builds.
set(VELMOR_LAYER_USES_selfupdate base update/release net update)
# The report of --diagnose: it reads the game folder and asks the update server as the update
# and the status do, and changes nothing.
set(VELMOR_LAYER_USES_diagnose base update/release net update)
# The bridge and window host knows no feature: only the base types.
set(VELMOR_LAYER_USES_shell base)
set(VELMOR_LAYER_USES_shell/gtk base shell)
set(VELMOR_LAYER_USES_shell/win32 base shell)
# The composition root knows every feature, but not the backends.
set(VELMOR_LAYER_USES_app base update/release net update install selftest play selfupdate diagnose
    shell)
# The small program the shortcut starts, which picks the build to run: no window, no network.
set(VELMOR_LAYER_USES_starter base selfupdate)
set(VELMOR_LAYER_USES_main base shell shell/gtk shell/win32 app)

# The tools of tools/, each a layer above the core that no layer of src/ may use. The publisher
# writes what the launcher reads, so it takes the core's own rules: the server's layout and
# documents (net), the release format and the block index (update), the package extractor
# (install), the launcher version and the build record (selfupdate). The packer turns files into
# source text and includes nothing of the project.
set(VELMOR_TOOL_LAYERS packer publisher)
set(VELMOR_LAYER_USES_packer "")
set(VELMOR_LAYER_USES_publisher base update/release net update install selfupdate)

# A static library for one layer, with the whole source tree as its include root. In a fuzz build
# the layers carry libFuzzer's coverage hooks, so the fuzzer sees the core's branches.
function(velmor_add_layer name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC velmor_warnings)
  if(VELMOR_FUZZ)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
endfunction()

# The files of a layer's operating-system capabilities for the system being built: for each name,
# <name>_windows.cpp on Windows, <name>_posix.cpp elsewhere. Callers see one header per capability.
function(velmor_platform_sources out)
  if(WIN32)
    list(TRANSFORM ARGN APPEND _windows.cpp OUTPUT_VARIABLE files)
  else()
    list(TRANSFORM ARGN APPEND _posix.cpp OUTPUT_VARIABLE files)
  endif()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# Checks every source of src/ and of tools/ against the table at each build (and when any source
# changes).
function(velmor_add_layer_check source_root tools_root)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${source_root}/*.h ${source_root}/*.cpp
       ${source_root}/*.h.in ${tools_root}/*.h ${tools_root}/*.cpp)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/layer-check.stamp)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DSOURCE_ROOT=${source_root} -DTOOLS_ROOT=${tools_root} -P
            ${PROJECT_SOURCE_DIR}/cmake/check_layers.cmake
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${sources} ${PROJECT_SOURCE_DIR}/cmake/layers.cmake
            ${PROJECT_SOURCE_DIR}/cmake/check_layers.cmake
    COMMENT "Checking that no include reaches up a layer"
    VERBATIM)
  add_custom_target(velmor_layer_check ALL DEPENDS ${stamp})
endfunction()
