# Google Benchmark for the MinGW build. Debian ships the library for Linux
# only, so it is built here from Debian's source package, of the same
# version as the Linux library where that is installed, with this build's
# toolchain, and installed into the build folder; find_package(benchmark)
# then finds it like the system's on Linux.
#
# The source comes from `apt-get source benchmark`, which needs a deb-src
# entry for the archive the binary packages come from. Run as root, this
# adds one (files of their own under /etc/apt/sources.list.d/, a copy of
# each enabled deb entry with the type deb-src), runs apt-get update and installs
# dpkg-dev to unpack the source; run as anyone else, it says what is missing.
#
# Everything lives under <build>/_deps/benchmark and is made once.

set(RG_BENCHMARK_ROOT ${CMAKE_BINARY_DIR}/_deps/benchmark)
set(RG_BENCHMARK_INSTALL ${RG_BENCHMARK_ROOT}/install)
set(RG_BENCHMARK_CONFIG_DIR ${RG_BENCHMARK_INSTALL}/lib/cmake/benchmark)
set(RG_BENCHMARK_DEB_SRC /etc/apt/sources.list.d/rotational-ground-deb-src)

# rg_benchmark_run(<what> <command>...): runs a step, stops with its output on failure.
function(rg_benchmark_run what)
  execute_process(COMMAND ${ARGN}
    WORKING_DIRECTORY ${RG_BENCHMARK_ROOT}
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "Google Benchmark for Windows: ${what} failed (${status}):\n${output}")
  endif()
endfunction()

# rg_benchmark_is_root(<var>): whether this configure runs as root.
function(rg_benchmark_is_root var)
  execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(uid STREQUAL "0")
    set(${var} TRUE PARENT_SCOPE)
  else()
    set(${var} FALSE PARENT_SCOPE)
  endif()
endfunction()

# rg_benchmark_add_deb_src(): writes a deb-src twin of every enabled deb
# entry, deb822 stanzas into a .sources file and one-line entries into a
# .list file, both of their own.
function(rg_benchmark_add_deb_src)
  set(script [=[
    set -e
    header='# Source entries for apt-get source, added by the build of Google Benchmark for Windows.'
    stanzas=$(for f in /etc/apt/sources.list.d/*.sources; do
                [ -f "$f" ] && [ "$f" != "$1.sources" ] && { cat "$f"; echo; echo; }
              done | awk 'BEGIN { RS = "" }
                $0 ~ /(^|\n)Types:[ \t]*deb[ \t]*(\n|$)/ && $0 !~ /(^|\n)Enabled:[ \t]*no/ {
                  n = split($0, lines, "\n"); out = ""
                  for (i = 1; i <= n; i++) {
                    if (lines[i] ~ /^#/) continue
                    if (lines[i] ~ /^Types:/) lines[i] = "Types: deb-src"
                    out = out lines[i] "\n"
                  }
                  printf "%s\n", out
                }')
    lines=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
            sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p')
    [ -n "$stanzas" ] && printf '%s\n\n%s\n' "$header" "$stanzas" > "$1.sources"
    [ -n "$lines" ] && printf '%s\n%s\n' "$header" "$lines" > "$1.list"
    [ -n "$stanzas$lines" ]
  ]=])
  execute_process(COMMAND sh -c "${script}" sh ${RG_BENCHMARK_DEB_SRC}
    RESULT_VARIABLE status ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "Google Benchmark for Windows: no deb entry to make a deb-src entry of ${output}")
  endif()
  message(STATUS "Google Benchmark for Windows: added deb-src entries in ${RG_BENCHMARK_DEB_SRC}.*")
endfunction()

# rg_benchmark_fetch_source(<var>): unpacks the source package, sets <var> to its folder.
function(rg_benchmark_fetch_source var)
  file(GLOB unpacked LIST_DIRECTORIES true ${RG_BENCHMARK_ROOT}/benchmark-*/CMakeLists.txt)
  if(unpacked)
    list(GET unpacked 0 found)
    get_filename_component(found ${found} DIRECTORY)
    set(${var} ${found} PARENT_SCOPE)
    return()
  endif()

  # The version of the Linux library, so both builds measure with the same code.
  set(package benchmark)
  execute_process(COMMAND dpkg-query -W -f=\${Version} libbenchmark-dev
    RESULT_VARIABLE status OUTPUT_VARIABLE version ERROR_QUIET)
  if(status EQUAL 0 AND version)
    set(package benchmark=${version})
  endif()

  find_program(RG_APT_GET apt-get)
  if(NOT RG_APT_GET)
    message(FATAL_ERROR "Google Benchmark for Windows: apt-get is needed to fetch Debian's source package")
  endif()
  rg_benchmark_is_root(is_root)
  execute_process(COMMAND ${RG_APT_GET} source --print-uris ${package}
    RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
  if(NOT status EQUAL 0)
    if(NOT is_root)
      message(FATAL_ERROR
        "Google Benchmark for Windows: `apt-get source ${package}` finds no source package.\n"
        "Missing: a deb-src entry for the archive of the installed packages (a copy of the deb\n"
        "entry in /etc/apt/sources.list.d/ with `Types: deb-src`), then `apt-get update`.\n"
        "Run this configure as root to have both done, or do them and configure again.")
    endif()
    rg_benchmark_add_deb_src()
    rg_benchmark_run("apt-get update" ${RG_APT_GET} update -qq)
  endif()

  find_program(RG_DPKG_SOURCE dpkg-source)
  if(NOT RG_DPKG_SOURCE)
    if(NOT is_root)
      message(FATAL_ERROR "Google Benchmark for Windows: dpkg-source is missing to unpack the source "
                          "package; install dpkg-dev (as root: apt-get install dpkg-dev)")
    endif()
    rg_benchmark_run("installing dpkg-dev" env DEBIAN_FRONTEND=noninteractive
                     ${RG_APT_GET} install -y -qq --no-install-recommends dpkg-dev)
  endif()

  message(STATUS "Google Benchmark for Windows: apt-get source ${package}")
  rg_benchmark_run("apt-get source ${package}" ${RG_APT_GET} source -qq ${package})
  file(GLOB unpacked LIST_DIRECTORIES true ${RG_BENCHMARK_ROOT}/benchmark-*/CMakeLists.txt)
  if(NOT unpacked)
    message(FATAL_ERROR "Google Benchmark for Windows: no source tree after apt-get source ${package}")
  endif()
  list(GET unpacked 0 found)
  get_filename_component(found ${found} DIRECTORY)
  set(${var} ${found} PARENT_SCOPE)
endfunction()

if(NOT EXISTS ${RG_BENCHMARK_CONFIG_DIR}/benchmarkConfig.cmake)
  file(MAKE_DIRECTORY ${RG_BENCHMARK_ROOT})
  rg_benchmark_fetch_source(RG_BENCHMARK_SOURCE)

  # The same compilers as this build, a static library, no tests of its own.
  set(toolchain_arguments)
  if(CMAKE_TOOLCHAIN_FILE)
    list(APPEND toolchain_arguments -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE})
  else()
    list(APPEND toolchain_arguments -DCMAKE_SYSTEM_NAME=${CMAKE_SYSTEM_NAME}
         -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER} -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER})
  endif()
  # Debian's patches take the version from the packaging instead of Git tags.
  get_filename_component(upstream ${RG_BENCHMARK_SOURCE} NAME)
  string(REGEX REPLACE "^benchmark-" "" upstream ${upstream})
  message(STATUS "Google Benchmark for Windows: building ${RG_BENCHMARK_SOURCE}")
  rg_benchmark_run("configuring" ${CMAKE_COMMAND} -S ${RG_BENCHMARK_SOURCE} -B ${RG_BENCHMARK_ROOT}/build
    -G ${CMAKE_GENERATOR} ${toolchain_arguments}
    -DCMAKE_BUILD_TYPE=Release
    -DGIT_VERSION=${upstream}
    -DCMAKE_INSTALL_PREFIX=${RG_BENCHMARK_INSTALL}
    -DBUILD_SHARED_LIBS=OFF
    -DBENCHMARK_ENABLE_TESTING=OFF
    -DBENCHMARK_ENABLE_GTEST_TESTS=OFF
    -DBENCHMARK_ENABLE_WERROR=OFF
    -DBENCHMARK_ENABLE_LIBPFM=OFF
    -DBENCHMARK_INSTALL_DOCS=OFF)
  rg_benchmark_run("building" ${CMAKE_COMMAND} --build ${RG_BENCHMARK_ROOT}/build)
  rg_benchmark_run("installing" ${CMAKE_COMMAND} --install ${RG_BENCHMARK_ROOT}/build)
endif()

# The cross toolchain searches packages inside its root only; name the
# folder outright.
set(benchmark_DIR ${RG_BENCHMARK_CONFIG_DIR} CACHE PATH "Google Benchmark built for Windows" FORCE)
