# Cross-build for 64-bit Windows with MinGW-w64 (posix thread model), the
# Windows programs run through Wine.
#
# Debian packages: g++-mingw-w64-x86-64-posix to build, wine64 to run.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(RG_MINGW_TRIPLET x86_64-w64-mingw32)

# The -posix drivers give std::thread and friends; the plain names may be
# alternatives that point at the win32 thread model.
find_program(RG_MINGW_CC NAMES ${RG_MINGW_TRIPLET}-gcc-posix ${RG_MINGW_TRIPLET}-gcc REQUIRED)
find_program(RG_MINGW_CXX NAMES ${RG_MINGW_TRIPLET}-g++-posix ${RG_MINGW_TRIPLET}-g++ REQUIRED)
set(CMAKE_C_COMPILER ${RG_MINGW_CC})
set(CMAKE_CXX_COMPILER ${RG_MINGW_CXX})
set(CMAKE_RC_COMPILER ${RG_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${RG_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs carry the compiler's runtime inside, so Wine (or a bare Windows
# machine) runs them without the MinGW DLLs on its search path.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Windows programs run through Wine, in a prefix of this build's own so that
# test runs never touch the user's ~/.wine. Wine makes the prefix on its
# first run (this project's own tests make it once before they start);
# WINEDEBUG=-all keeps Wine's own diagnostics out of the test output.
find_program(RG_WINE NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(RG_WINE NAMES wine64 wine)
if(RG_WINE)
  set(RG_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix CACHE PATH "Wine prefix for running the Windows programs")
  # run-under-wine.sh starts a program again when Wine lost its server as it
  # started; a copy of this file without it runs Wine directly.
  set(rg_wine_runner ${CMAKE_CURRENT_LIST_DIR}/run-under-wine.sh)
  if(EXISTS ${rg_wine_runner})
    set(CMAKE_CROSSCOMPILING_EMULATOR
        /usr/bin/env WINEPREFIX=${RG_WINE_PREFIX} WINEDEBUG=-all bash ${rg_wine_runner} ${RG_WINE})
  else()
    set(CMAKE_CROSSCOMPILING_EMULATOR
        /usr/bin/env WINEPREFIX=${RG_WINE_PREFIX} WINEDEBUG=-all ${RG_WINE})
  endif()
endif()

# The Windows package ships this file (share/rotational_ground/toolchains/).
# From there it searches the package it came with as well, so that an
# element project cross-builds against that package with no more than
#   cmake -B build -DCMAKE_TOOLCHAIN_FILE=<package>/share/rotational_ground/toolchains/mingw-w64-x86_64.cmake
get_filename_component(RG_TOOLCHAIN_PACKAGE "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
if(EXISTS "${RG_TOOLCHAIN_PACKAGE}/lib/cmake/RotationalGround/RotationalGroundConfig.cmake")
  list(APPEND CMAKE_FIND_ROOT_PATH "${RG_TOOLCHAIN_PACKAGE}")
endif()
