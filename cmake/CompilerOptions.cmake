# Numeric results must carry the same bits on every compiler: every operation
# rounds where the source says, so no contraction into fused multiply-adds and
# never fast-math.
add_compile_options(-ffp-contract=off -fno-fast-math)

# rg_target_warnings(<target>): the project's warning set on one target, the
# one that module code is built with (cmake/RotationalGroundModule.cmake).
set(ROTATIONAL_GROUND_WARNINGS_AS_ERRORS ${RG_WARNINGS_AS_ERRORS})
function(rg_target_warnings target)
  rotational_ground_warnings(${target})
endfunction()

# RG_SANITIZE: a list of sanitizers for the whole build, e.g. "address;undefined"
# or "thread". Any finding stops the program. Division by zero stays allowed:
# some curve parameters divide by zero on purpose and yield NaN.
set(RG_SANITIZE "" CACHE STRING "Sanitizers to build with")
if(RG_SANITIZE)
  list(JOIN RG_SANITIZE "," sanitizers)
  add_compile_options(-fsanitize=${sanitizers} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${sanitizers})
  # The modules leave their symbols open for the runtime the programs bring.
  set(ROTATIONAL_GROUND_SANITIZED ON)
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
