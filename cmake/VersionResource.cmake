# rg_version_resource(<target> DESCRIPTION <text>): on Windows, the target
# carries the project's version resource (cmake/VersionResource.rc.in) with
# <text> as its file description; its copyright line is the licence's own.
# Nothing elsewhere.
function(rg_version_resource target)
  cmake_parse_arguments(ARG "" "DESCRIPTION" "" ${ARGN})
  if(NOT WIN32)
    return()
  endif()
  enable_language(RC)
  include(${PROJECT_SOURCE_DIR}/cmake/LicenseFacts.cmake)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(RG_FILE_TYPE VFT_APP)
  else()
    set(RG_FILE_TYPE VFT_DLL)
  endif()
  set(RG_FILE_DESCRIPTION "${ARG_DESCRIPTION}")
  set(RG_TARGET ${target})
  set(configured ${CMAKE_CURRENT_BINARY_DIR}/${target}_version_resource.rc.in)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/VersionResource.rc.in ${configured} @ONLY)
  # The file's name comes from the target, once it is known.
  file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${target}_version_resource.rc INPUT ${configured})
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}_version_resource.rc)
endfunction()
