# What an installation holds beyond the targets' own install rules (the module
# with the global-memory layer, the host, the support library and the
# headers, each installed where it is defined): the package files for element
# projects, the documents, the example netlists; then the packages (CPack).
#
# The CMake package an element project finds with
#   find_package(RotationalGround CONFIG REQUIRED)
# and links as RotationalGround::support (which brings the interface headers,
# RotationalGround::module_interface_headers, with it). The targets add
# themselves to the RotationalGroundTargets export set where they are defined.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(RG_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/RotationalGround)

install(EXPORT RotationalGroundTargets
  NAMESPACE RotationalGround::
  FILE RotationalGroundTargets.cmake
  DESTINATION ${RG_PACKAGE_DIR})

configure_package_config_file(
  ${CMAKE_CURRENT_LIST_DIR}/RotationalGroundConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/RotationalGroundConfig.cmake
  INSTALL_DESTINATION ${RG_PACKAGE_DIR})
write_basic_package_version_file(
  ${CMAKE_CURRENT_BINARY_DIR}/RotationalGroundConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)

install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/RotationalGroundConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/RotationalGroundConfigVersion.cmake
  DESTINATION ${RG_PACKAGE_DIR})

# The same library for element projects that do not use CMake:
#   pkg-config --cflags --libs rotational_support
# Its prefix is found from the file's own place, so an unpacked tree works
# wherever it is put.
if(TARGET rotational_support)
  set(RG_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
  file(RELATIVE_PATH RG_PKGCONFIG_TO_PREFIX /prefix/${RG_PKGCONFIG_DIR} /prefix)
  string(REGEX REPLACE "/$" "" RG_PKGCONFIG_TO_PREFIX "${RG_PKGCONFIG_TO_PREFIX}")
  configure_file(${CMAKE_CURRENT_LIST_DIR}/rotational_support.pc.in
    ${CMAKE_CURRENT_BINARY_DIR}/rotational_support.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/rotational_support.pc DESTINATION ${RG_PKGCONFIG_DIR})
endif()

# What a user reads: the README and the licence, and the example netlists,
# which simulate runs from where they are installed.
install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY examples/netlists/
  DESTINATION ${CMAKE_INSTALL_DATADIR}/${PROJECT_NAME}/examples
  FILES_MATCHING PATTERN "*.net" PATTERN "README.md")

include(${CMAKE_CURRENT_LIST_DIR}/Packaging.cmake)
