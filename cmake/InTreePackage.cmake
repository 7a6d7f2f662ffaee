# The projects of element folders (the template, the example elements, the
# plain C module of the contract tests) find the package with
#   find_package(RotationalGround CONFIG REQUIRED)
# as they do against an installation. Inside this tree this build's own
# targets and rotational_ground_add_module() are the package: the
# configuration file found here says so and brings nothing else.
set(RotationalGround_DIR ${CMAKE_BINARY_DIR}/in-tree-package)
file(CONFIGURE OUTPUT ${RotationalGround_DIR}/RotationalGroundConfig.cmake CONTENT
  "# This build's own targets and rotational_ground_add_module() stand for the package.\n")
include(CMakePackageConfigHelpers)
write_basic_package_version_file(${RotationalGround_DIR}/RotationalGroundConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
