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
endfunction()

# rg_module_code(<target>): code that goes into the module. It raises no
# exceptions and exports nothing it does not mean to.
function(rg_module_code target)
  rg_target_warnings(${target})
  target_compile_options(${target} PRIVATE -fno-exceptions -fno-rtti)
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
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
