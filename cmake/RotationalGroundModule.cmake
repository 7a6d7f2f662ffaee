# rotational_ground_add_module(): a loadable model module, the frame around
# one element. Every module of this project is built by it, in its source
# tree and from the installed package alike:
#
#   find_package(RotationalGround CONFIG REQUIRED)
#   rotational_ground_add_module(<name>
#     CONFIGURATION <dir>         # holds the element's element_configuration.h
#     SOURCES <files>...          # the element's own: its EvaluateElement and whatever else it defines
#     [LIBRARIES <targets>...])   # more libraries the element links, privately
#
# makes the shared library <name>.so (Linux) or <name>.dll (Windows) that
# exports the entry points of RotationalGroundEntryPoints.cmake and nothing
# else, built as the package's own module is: C++20 with the project's
# warnings, no exceptions and no RTTI, hidden visibility, floating-point
# operations rounded where the source says (no contraction, never
# fast-math), link-time optimisation where the toolchain has it; on Linux a
# version script, every symbol resolved when it links (-z defs), direct
# calls into the global-memory layer (-fno-plt), its own folder as its run
# path and Debian's hardening (-z now, _FORTIFY_SOURCE); on Windows a .def
# file, and the compiler's runtime linked in so that the DLL loads on a bare
# machine.
#
# Toolchains: GCC or Clang on Linux, MinGW-w64 for the DLL (the Windows
# package ships a toolchain file for it). MSVC is not supported.
#
# Variables read:
#   ROTATIONAL_GROUND_WARNINGS_AS_ERRORS  (OFF) warnings are errors
#   ROTATIONAL_GROUND_MODULE_IPO          (ON) link-time optimisation where supported
#   ROTATIONAL_GROUND_SANITIZED           (OFF) the program that loads the module brings a
#                                         sanitizer runtime: undefined symbols stay open for it, and
#                                         the hardening it replaces is left out
#   ROTATIONAL_GROUND_FRAME_DIR           the frame's sources (set by the package)
include_guard(GLOBAL)

include(${CMAKE_CURRENT_LIST_DIR}/RotationalGroundEntryPoints.cmake)

if(MSVC)
  message(FATAL_ERROR "RotationalGround: MSVC is not supported; build modules with GCC or Clang, "
                      "or with MinGW-w64 for Windows")
endif()
if(NOT IS_DIRECTORY "${ROTATIONAL_GROUND_FRAME_DIR}")
  message(FATAL_ERROR "RotationalGround: no frame sources at '${ROTATIONAL_GROUND_FRAME_DIR}'")
endif()

# The frame's sources, compiled into every module; its headers lie beside them.
set(ROTATIONAL_GROUND_FRAME_SOURCES
  entry_points.cpp callback_store.cpp declarations.cpp element_setup.cpp host_requests.cpp matrix_stamp.cpp)
set(ROTATIONAL_GROUND_FRAME_HEADERS
  block_layouts.h block_lock.h callback_store.h element_calls.h entry_points.h host_requests.h output_index.h
  solver_blocks.h)

option(ROTATIONAL_GROUND_WARNINGS_AS_ERRORS "Treat warnings in module code as errors" OFF)
option(ROTATIONAL_GROUND_MODULE_IPO "Link-time optimisation of modules where the toolchain supports it" ON)
option(ROTATIONAL_GROUND_SANITIZED "Modules are loaded by a program built with sanitizers" OFF)

# The version script and the .def file, made once in each build.
set(ROTATIONAL_GROUND_EXPORTS_DIR ${CMAKE_BINARY_DIR}/rotational_ground_exports)
rotational_ground_write_export_files(${ROTATIONAL_GROUND_EXPORTS_DIR})

# rotational_ground_warnings(<target>): the warnings all of this project's
# code is built with.
function(rotational_ground_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wconversion -Wshadow -Wsign-conversion)
  if(ROTATIONAL_GROUND_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  # GCC 12 at -O3 reports overlapping copies inside std::string's own
  # operator+ ("a" + text) that cannot happen (GCC bug 105651, mended in
  # GCC 13). The warning stays on for every other compiler and version.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-restrict>)
  endif()
endfunction()

# rotational_ground_module_code(<target>): code that goes into a module. It
# raises no exceptions, exports nothing it does not mean to, and rounds every
# floating-point operation where the source says, so that its results carry
# the same bits on every compiler.
function(rotational_ground_module_code target)
  rotational_ground_warnings(${target})
  target_compile_options(${target} PRIVATE -ffp-contract=off -fno-fast-math
    $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti>)
  set_target_properties(${target} PROPERTIES
    C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  if(NOT WIN32 AND NOT ROTATIONAL_GROUND_SANITIZED)
    target_compile_definitions(${target} PRIVATE $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
  endif()
endfunction()

function(rotational_ground_add_module name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "CONFIGURATION" "SOURCES;LIBRARIES")
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "rotational_ground_add_module(${name}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  get_filename_component(configuration "${ARG_CONFIGURATION}" ABSOLUTE)
  if(NOT ARG_CONFIGURATION OR NOT EXISTS "${configuration}/element_configuration.h")
    message(FATAL_ERROR "rotational_ground_add_module(${name}): CONFIGURATION must name the folder that holds "
                        "the element's element_configuration.h")
  endif()
  if(NOT ARG_SOURCES)
    message(FATAL_ERROR "rotational_ground_add_module(${name}): SOURCES must name the element's sources")
  endif()
  get_property(languages GLOBAL PROPERTY ENABLED_LANGUAGES)
  if(NOT CXX IN_LIST languages)
    message(FATAL_ERROR "rotational_ground_add_module(${name}): the frame is C++: name CXX in project()")
  endif()
  list(TRANSFORM ROTATIONAL_GROUND_FRAME_SOURCES PREPEND ${ROTATIONAL_GROUND_FRAME_DIR}/ OUTPUT_VARIABLE frame)
  add_library(${name} SHARED ${frame} ${ARG_SOURCES})
  target_compile_features(${name} PRIVATE cxx_std_20)
  set_target_properties(${name} PROPERTIES CXX_EXTENSIONS OFF)
  target_include_directories(${name} PRIVATE ${configuration})
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} RotationalGround::module_interface_headers
                        RotationalGround::support)
  rotational_ground_module_code(${name})
  # The frame and the element's handlers, which live in separate files, meet
  # in one function.
  if(ROTATIONAL_GROUND_MODULE_IPO)
    if(NOT DEFINED CACHE{ROTATIONAL_GROUND_IPO_SUPPORTED})
      include(CheckIPOSupported)
      check_ipo_supported(RESULT supported OUTPUT output LANGUAGES CXX)
      set(ROTATIONAL_GROUND_IPO_SUPPORTED ${supported} CACHE INTERNAL "The toolchain does link-time optimisation")
      if(NOT supported)
        message(STATUS "Modules are built without link-time optimisation: ${output}")
      endif()
    endif()
    if(ROTATIONAL_GROUND_IPO_SUPPORTED)
      set_target_properties(${name} PROPERTIES INTERPROCEDURAL_OPTIMIZATION ON)
    endif()
  endif()
  set_target_properties(${name} PROPERTIES PREFIX "")
  if(WIN32)
    target_sources(${name} PRIVATE ${ROTATIONAL_GROUND_EXPORTS_DIR}/exports.def)
    # The DLL must load on a machine without the compiler's runtime.
    target_link_options(${name} PRIVATE -static -static-libgcc -static-libstdc++)
    # The .def file exports names that no object of the DLL calls. Under
    # link-time optimisation the linker has to be told that they are used,
    # or the optimiser drops them and the export table points at nothing.
    foreach(entry_point IN LISTS ROTATIONAL_GROUND_ENTRY_POINTS)
      target_link_options(${name} PRIVATE -Wl,--undefined=${entry_point})
    endforeach()
  else()
    # Every lock goes through the global-memory layer, straight through the
    # address the loader resolved rather than through a stub (at link time
    # too: code is generated there under link-time optimisation).
    target_link_libraries(${name} PRIVATE RotationalGround::global_memory)
    target_compile_options(${name} PRIVATE -fno-plt)
    target_link_options(${name} PRIVATE -fno-plt -Wl,--version-script=${ROTATIONAL_GROUND_EXPORTS_DIR}/exports.map)
    # Every symbol resolved at link time, and bound when the module loads.
    if(NOT ROTATIONAL_GROUND_SANITIZED)
      target_link_options(${name} PRIVATE -Wl,-z,defs -Wl,-z,now)
    endif()
    # The layer is found beside the module, or already loaded by the host.
    set_target_properties(${name} PROPERTIES
      LINK_DEPENDS ${ROTATIONAL_GROUND_EXPORTS_DIR}/exports.map
      BUILD_RPATH "$ORIGIN" INSTALL_RPATH "$ORIGIN")
  endif()
endfunction()
