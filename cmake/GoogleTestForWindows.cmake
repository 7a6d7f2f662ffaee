# GoogleTest for the Windows test programs of a cross-build, and the Wine
# prefix they run in.
#
# Debian's GoogleTest libraries are Linux objects, so the MinGW build compiles
# GoogleTest from Debian's sources (package googletest, /usr/src/googletest)
# into static libraries of its own. The result offers the same targets as
# find_package(GTest): GTest::gtest and GTest::gtest_main.

set(RG_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH
    "GoogleTest sources, built for the target when cross-compiling")
if(NOT EXISTS ${RG_GOOGLETEST_SOURCE_DIR}/googletest/CMakeLists.txt)
  message(FATAL_ERROR
    "GoogleTest sources not found in ${RG_GOOGLETEST_SOURCE_DIR} "
    "(Debian package googletest); set RG_GOOGLETEST_SOURCE_DIR.")
endif()

# SYSTEM: GoogleTest's headers are not held to our warning set. The libraries
# are built only as far as test programs link them.
add_subdirectory(${RG_GOOGLETEST_SOURCE_DIR}/googletest
                 ${CMAKE_BINARY_DIR}/_deps/googletest EXCLUDE_FROM_ALL SYSTEM)

# The Windows C runtime writes stdout in text mode ("\r\n"), which breaks the
# parsing of --gtest_list_tests when CTest discovers the test cases. Every
# program that takes its main() from gtest_main is compiled with this source,
# which switches stdout and stderr to binary mode before main() runs.
target_sources(gtest_main INTERFACE ${CMAKE_CURRENT_LIST_DIR}/GoogleTestForWindows.cpp)

if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  message(WARNING "No Wine found: the Windows test programs build, but CTest cannot run them")
endif()

# The Wine prefix is created once, when CTest reads the test list and before
# it starts any program: test discovery runs the programs too, and parallel
# first runs would otherwise race to create the prefix. The script is one of
# this directory's test include files, which CTest reads before those of the
# subdirectories. A lock guards against two CTest runs at once.
if(RG_WINE AND RG_WINE_PREFIX)
  get_filename_component(rg_wine_dir ${RG_WINE} DIRECTORY)
  find_program(RG_WINESERVER NAMES wineserver64 wineserver HINTS ${rg_wine_dir} /usr/lib/wine)
  set(rg_wine_init ${CMAKE_CURRENT_BINARY_DIR}/wine-prefix-init.cmake)
  file(CONFIGURE OUTPUT ${rg_wine_init} @ONLY CONTENT [[
set(prefix "@RG_WINE_PREFIX@")
if(NOT EXISTS "${prefix}/system.reg")
  file(LOCK "${prefix}.lock" TIMEOUT 600)
  if(NOT EXISTS "${prefix}/system.reg")
    message(STATUS "Creating the Wine prefix ${prefix}")
    # mscoree and mshtml off: no offer to install Mono or Gecko.
    execute_process(
      COMMAND /usr/bin/env WINEPREFIX=${prefix} WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
              "@RG_WINE@" wineboot --init
      RESULT_VARIABLE boot_result OUTPUT_QUIET ERROR_QUIET TIMEOUT 300)
    # The registry is on disk once the server has shut down.
    if(EXISTS "@RG_WINESERVER@")
      execute_process(COMMAND /usr/bin/env WINEPREFIX=${prefix} "@RG_WINESERVER@" -w TIMEOUT 120)
    endif()
    if(NOT boot_result STREQUAL "0" OR NOT EXISTS "${prefix}/system.reg")
      message(WARNING "wineboot --init failed (${boot_result}); the Windows tests will fail")
    endif()
  endif()
  file(LOCK "${prefix}.lock" RELEASE)
endif()
]])
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${rg_wine_init})
endif()
