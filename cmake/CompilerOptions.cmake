# Numeric results must carry the same bits on every compiler: every operation
# rounds where the source says, so no contraction into fused multiply-adds and
# never fast-math.
add_compile_options(-ffp-contract=off -fno-fast-math)

# rg_target_warnings(<target>): the project's warning set on one target.
function(rg_target_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wconversion -Wshadow -Wsign-conversion)
  if(RG_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  # GCC 12 at -O3 reports overlapping copies inside std::string's own
  # operator+ ("a" + text) that cannot happen (GCC bug 105651, mended in
  # GCC 13). The warning stays on for every other compiler and version.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-restrict>)
  endif()
endfunction()

# rg_module_code(<target>): code that goes into the module. It raises no
# exceptions and exports nothing it does not mean to.
function(rg_module_code target)
  rg_target_warnings(${target})
  target_compile_options(${target} PRIVATE -fno-exceptions -fno-rtti)
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# rg_module_link_time_optimisation(<target>...): the module's code compiled
# as one at link time, so that the frame and the element's handlers, which
# live in separate files, meet in one function. Left out, with a note, where
# the toolchain cannot do it.
option(RG_MODULE_IPO "Link-time optimisation of the module's code where the toolchain supports it" ON)
if(RG_MODULE_IPO)
  include(CheckIPOSupported)
  check_ipo_supported(RESULT RG_IPO_SUPPORTED OUTPUT ipo_output LANGUAGES CXX)
  if(NOT RG_IPO_SUPPORTED)
    message(STATUS "Module built without link-time optimisation: ${ipo_output}")
  endif()
endif()
function(rg_module_link_time_optimisation)
  if(RG_MODULE_IPO AND RG_IPO_SUPPORTED)
    set_target_properties(${ARGN} PROPERTIES INTERPROCEDURAL_OPTIMIZATION ON)
  endif()
endfunction()

# rg_module_direct_calls(<target>...): calls into other shared libraries
# (the global-memory layer on every lock) go straight through the address
# the loader resolved, instead of through a stub that jumps there. ELF only:
# a Windows DLL already calls its imports that way.
function(rg_module_direct_calls)
  if(NOT WIN32)
    foreach(target IN LISTS ARGN)
      target_compile_options(${target} PRIVATE -fno-plt)
      # Code is generated at link time under link-time optimisation.
      target_link_options(${target} PRIVATE -fno-plt)
    endforeach()
  endif()
endfunction()

# RG_SANITIZE: a list of sanitizers for the whole build, e.g. "address;undefined"
# or "thread". Any finding stops the program. Division by zero stays allowed:
# some curve parameters divide by zero on purpose and yield NaN.
set(RG_SANITIZE "" CACHE STRING "Sanitizers to build with")
if(RG_SANITIZE)
  list(JOIN RG_SANITIZE "," sanitizers)
  add_compile_options(-fsanitize=${sanitizers} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${sanitizers})
endif()

# Hardening of the ELF programs and libraries, as Debian builds its own: the
# loader binds every symbol at start, so that the relocations become
# read-only before any code runs (-z now), and the C library checks the
# buffer sizes the compiler knows in its string and memory functions
# (_FORTIFY_SOURCE, which works only in optimised code). A sanitizer build
# leaves both out, since the sanitizers replace the same functions with
# their own checks; MinGW's fortification needs a library Windows lacks.
if(NOT WIN32 AND NOT RG_SANITIZE)
  add_compile_definitions($<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
  add_link_options(-Wl,-z,now)
endif()
