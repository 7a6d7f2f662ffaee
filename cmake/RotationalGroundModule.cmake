# The frame: the entry points, the callback store, the messages and the
# handling of every call type, for whichever element a module is built with.
# Its sources are compiled into each module, where element_configuration.h is
# that element's, so the element's description is a constant of the frame.

include(${CMAKE_CURRENT_LIST_DIR}/RotationalGroundEntryPoints.cmake)

# The version script and the .def file of every module.
set(RG_MODULE_EXPORTS_DIR ${CMAKE_BINARY_DIR}/module_exports)
rotational_ground_write_export_files(${RG_MODULE_EXPORTS_DIR})

# rg_add_module(<name> CONFIGURATION <dir> SOURCES <files>... [LIBRARIES <targets>...])
# One loadable module: the frame around the element whose
# element_configuration.h lies in <dir> and whose EvaluateElement is among
# <files>. It exports the five entry points and nothing else.
function(rg_add_module name)
  cmake_parse_arguments(ARG "" "CONFIGURATION" "SOURCES;LIBRARIES" ${ARGN})
  set(frame ${PROJECT_SOURCE_DIR}/interface)
  add_library(${name} SHARED
    ${frame}/entry_points.cpp ${frame}/callback_store.cpp ${frame}/declarations.cpp
    ${frame}/host_requests.cpp ${frame}/matrix_stamp.cpp ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${ARG_CONFIGURATION})
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} module_interface_headers global_memory rotational_support)
  rg_module_code(${name})
  rg_module_link_time_optimisation(${name})
  rg_module_direct_calls(${name})
  set_target_properties(${name} PROPERTIES PREFIX "")
  if(WIN32)
    target_sources(${name} PRIVATE ${RG_MODULE_EXPORTS_DIR}/exports.def)
    # The DLL must load on a machine without the compiler's runtime.
    target_link_options(${name} PRIVATE -static -static-libgcc -static-libstdc++)
    # The .def file exports names that no object of the DLL calls. Under
    # link-time optimisation the linker has to be told that they are used,
    # or the optimiser drops them and the export table points at nothing.
    foreach(entry_point IN LISTS ROTATIONAL_GROUND_ENTRY_POINTS)
      target_link_options(${name} PRIVATE -Wl,--undefined=${entry_point})
    endforeach()
  else()
    target_link_options(${name} PRIVATE -Wl,--version-script=${RG_MODULE_EXPORTS_DIR}/exports.map)
    # Every symbol resolved at link time; a sanitizer runtime comes with the
    # program instead, so those builds leave it open.
    if(NOT RG_SANITIZE)
      target_link_options(${name} PRIVATE -Wl,-z,defs)
    endif()
    set_target_properties(${name} PROPERTIES
      LINK_DEPENDS ${RG_MODULE_EXPORTS_DIR}/exports.map
      BUILD_RPATH "$ORIGIN" INSTALL_RPATH "$ORIGIN")
  endif()
endfunction()

