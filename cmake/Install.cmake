# What an installation holds beyond the targets' own install rules (the module
# with the global-memory layer, the host, the support library and the
# headers, each installed where it is defined): the package files for element
# projects, the documents, the example netlists; then the packages (CPack).
#
# The CMake package an element project finds with
#   find_package(RotationalGround CONFIG REQUIRED)
# and builds a module with by rotational_ground_add_module(), or links as
# RotationalGround::support (which brings the interface headers,
# RotationalGround::module_interface_headers, with it) and, on Linux,
# RotationalGround::global_memory. The targets add themselves to the
# RotationalGroundTargets export set where they are defined.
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
  INSTALL_DESTINATION ${RG_PACKAGE_DIR}
  PATH_VARS RG_INSTALL_FRAMEDIR)
write_basic_package_version_file(
  ${CMAKE_CURRENT_BINARY_DIR}/RotationalGroundConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)

install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/RotationalGroundConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/RotationalGroundConfigVersion.cmake
  DESTINATION ${RG_PACKAGE_DIR})

# ---- The frame for element projects ----
# rotational_ground_add_module() and the list of entry points it exports,
# the same files this tree builds its own modules with; the package's
# configuration file points them at the frame's installed sources.
install(FILES
  ${CMAKE_CURRENT_LIST_DIR}/RotationalGroundModule.cmake
  ${CMAKE_CURRENT_LIST_DIR}/RotationalGroundEntryPoints.cmake
  DESTINATION ${RG_PACKAGE_DIR})
# The template of an element folder, and the example elements beside the
# example netlists; the Windows package adds the toolchain file that
# cross-builds them with MinGW-w64.
install(DIRECTORY examples/template/ DESTINATION ${RG_INSTALL_TEMPLATEDIR})
install(DIRECTORY examples/elements/ DESTINATION ${CMAKE_INSTALL_DATADIR}/${PROJECT_NAME}/examples/elements)
if(WIN32)
  install(FILES cmake/toolchains/mingw-w64-x86_64.cmake DESTINATION ${CMAKE_INSTALL_DATADIR}/${PROJECT_NAME}/toolchains)
  install(PROGRAMS cmake/toolchains/run-under-wine.sh DESTINATION ${CMAKE_INSTALL_DATADIR}/${PROJECT_NAME}/toolchains)
endif()

# The same library for element projects that do not use CMake:
#   pkg-config --cflags --libs rotational_support
# Its prefix is found from the file's own place, so an unpacked tree works
# wherever it is put.
# rg_install_pkgconfig(<folder> <install() arguments>...): the file in
# <folder> of the prefix.
function(rg_install_pkgconfig folder)
  file(RELATIVE_PATH RG_PKGCONFIG_TO_PREFIX /prefix/${folder} /prefix)
  string(REGEX REPLACE "/$" "" RG_PKGCONFIG_TO_PREFIX "${RG_PKGCONFIG_TO_PREFIX}")
  string(MAKE_C_IDENTIFIER "${folder}" name)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/rotational_support.pc.in
    ${CMAKE_CURRENT_BINARY_DIR}/pkgconfig/${name}/rotational_support.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/pkgconfig/${name}/rotational_support.pc DESTINATION ${folder} ${ARGN})
endfunction()

# ---- Package layouts ----
# An installation, the tarball and the ZIP keep the pkg-config file in
# lib/pkgconfig and the licence as LICENSE (component "portable"). The .deb
# leaves that component out for Debian's own places (component "debian",
# which nothing else installs; cmake/Packaging.cmake picks the components):
# the pkg-config file in the multiarch folder, where a cross build's
# pkg-config looks, and the licence within the machine-readable copyright
# file (packaging/).
if(TARGET rotational_support)
  rg_install_pkgconfig(${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT portable)
  if(CMAKE_LIBRARY_ARCHITECTURE)
    rg_install_pkgconfig(lib/${CMAKE_LIBRARY_ARCHITECTURE}/pkgconfig COMPONENT debian EXCLUDE_FROM_ALL)
  endif()
endif()
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT portable)

# What a user reads: the user's guide (docs/; the README is the
# developer's, and their README of the examples is a chapter of the guide),
# and the example netlists, which simulate runs from where they are
# installed.
add_subdirectory(${PROJECT_SOURCE_DIR}/docs ${PROJECT_BINARY_DIR}/docs)
install(DIRECTORY examples/netlists/
  DESTINATION ${CMAKE_INSTALL_DATADIR}/${PROJECT_NAME}/examples
  FILES_MATCHING PATTERN "*.net")

# The manual page, the completion, the changelog and the .deb's own files.
add_subdirectory(${PROJECT_SOURCE_DIR}/packaging ${PROJECT_BINARY_DIR}/packaging)

include(${CMAKE_CURRENT_LIST_DIR}/Packaging.cmake)
