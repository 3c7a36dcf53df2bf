# Toolchain for the Windows build: Debian's mingw-w64 cross compiler for 64-bit Windows with
# posix threads (std::thread, std::jthread, std::mutex), programs linked statically so they need
# no DLL beside them, and test programs run under Wine.
#
#   cmake -S . -B build-windows --toolchain cmake/mingw-w64-x86_64.cmake \
#     -DVELMOR_WINDOWS_DEPS="$(scripts/windows-deps.sh)"
#
# VELMOR_WINDOWS_DEPS (a cache variable, or else the environment variable of that name) is the
# prefix scripts/windows-deps.sh built the libraries into.

# CMake reads this file a second time after its Windows platform files (see
# CMAKE_USER_MAKE_RULES_OVERRIDE below); by then they have set the library suffixes, which
# prefer import libraries. Only static libraries are wanted: the mingw root holds zlib both
# ways, and an import library found by path would make the program need zlib1.dll.
if(CMAKE_FIND_LIBRARY_SUFFIXES)
  set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
  return()
endif()
set(CMAKE_USER_MAKE_RULES_OVERRIDE "${CMAKE_CURRENT_LIST_FILE}")

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VELMOR_MINGW_HOST x86_64-w64-mingw32)
# The -posix compilers: the -win32 ones have no std::thread.
set(CMAKE_C_COMPILER ${VELMOR_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELMOR_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${VELMOR_MINGW_HOST}-windres)

if(NOT VELMOR_WINDOWS_DEPS AND DEFINED ENV{VELMOR_WINDOWS_DEPS})
  set(VELMOR_WINDOWS_DEPS "$ENV{VELMOR_WINDOWS_DEPS}")
endif()
if(NOT IS_DIRECTORY "${VELMOR_WINDOWS_DEPS}")
  message(FATAL_ERROR "VELMOR_WINDOWS_DEPS names no folder (\"${VELMOR_WINDOWS_DEPS}\"): pass "
    "-DVELMOR_WINDOWS_DEPS=\"$(scripts/windows-deps.sh)\" or set it in the environment")
endif()
set(VELMOR_WINDOWS_DEPS "${VELMOR_WINDOWS_DEPS}" CACHE PATH
  "Prefix of the Windows build's libraries (made by scripts/windows-deps.sh)")
# CMake's own checks (try_compile) read this file too, without the cache.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VELMOR_WINDOWS_DEPS)

# Headers, libraries and CMake packages come from the prefix and the mingw root only; programs
# (the host's tools) from the host.
set(CMAKE_FIND_ROOT_PATH "${VELMOR_WINDOWS_DEPS}" /usr/${VELMOR_MINGW_HOST})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config sees the prefix's .pc files and mingw zlib's, never the host's, and answers for
# static linking (a static library's dependencies are in its .pc file's private fields).
set(ENV{PKG_CONFIG_LIBDIR}
  "${VELMOR_WINDOWS_DEPS}/lib/pkgconfig:/usr/${VELMOR_MINGW_HOST}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(PKG_CONFIG_ARGN --static CACHE STRING "Arguments to supply to pkg-config")

# Everything static, the compiler's runtime (libgcc, libstdc++, winpthread) included: the
# program imports only Windows' own DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test programs (CTest, and gtest_discover_tests listing the tests at build time) run under
# Wine, quiet: Wine's debug messages would mix with the programs' output.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/env WINEDEBUG=-all wine CACHE STRING
  "Runs the built Windows programs")
