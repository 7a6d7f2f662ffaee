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
