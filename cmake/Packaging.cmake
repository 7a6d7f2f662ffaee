# The packages users download, built by CPack from the install rules:
# a ZIP from a Windows build, a .tar.gz and a .deb from a Linux build. Each
# unpacks into the install layout, which finds its pieces relative to itself.
#   cpack --preset package        (or scripts/package.sh for all of them)
include(${CMAKE_CURRENT_LIST_DIR}/LicenseFacts.cmake)

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "${RG_AUTHORS}")
set(CPACK_PACKAGE_CONTACT "${RG_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR TGZ DEB)
  set(CPACK_DEBIAN_PACKAGE_NAME ${RG_PACKAGE_NAME})
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${RG_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION science)
  # The synopsis is CPACK_PACKAGE_DESCRIPTION_SUMMARY; this is the rest.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "The rotational ground element as a loadable model module with its\n"
    "global-memory layer, the reference host rotational_host that checks\n"
    "modules and simulates rotational networks, and the element support\n"
    "library with its headers, CMake package and pkg-config file.")
  string(JOIN "" CPACK_DEBIAN_PACKAGE_DESCRIPTION ${CPACK_DEBIAN_PACKAGE_DESCRIPTION})
  # simulate --plot draws with gnuplot.
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS gnuplot)
  # Depends is found by dpkg-shlibdeps in cmake/PackageStaging.cmake, not by
  # CPack's own call: that one also adds ldconfig to the maintainer scripts
  # for any shared object below /usr/lib, the package's private folder too,
  # which ldconfig must not see.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
endif()

# Per package, which components it takes (cmake/Install.cmake's layouts)
# and what is done to the staged files before they are packed.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/PackageComponents.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/PackageStaging.cmake)

include(CPack)
