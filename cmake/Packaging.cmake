# The packages users download, built by CPack from the install rules:
# a ZIP from a Windows build, a .tar.gz and a .deb from a Linux build. Each
# unpacks into the install layout, which finds its pieces relative to itself.
#   cpack --preset package        (or scripts/package.sh for all of them)
include(${CMAKE_CURRENT_LIST_DIR}/LicenseFacts.cmake)

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "${RG_AUTHORS}")
set(CPACK_PACKAGE_CONTACT "${RG_AUTHORS}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR TGZ DEB)
  # Debian package names hold no underscore.
  set(CPACK_DEBIAN_PACKAGE_NAME rotational-ground)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION science)
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "${PROJECT_DESCRIPTION}\n"
    "The rotational ground element as a loadable model module with its\n"
    "global-memory layer, the reference host rotational_host that checks\n"
    "modules and simulates rotational networks, and the element support\n"
    "library with its headers, CMake package and pkg-config file.")
  string(JOIN "" CPACK_DEBIAN_PACKAGE_DESCRIPTION ${CPACK_DEBIAN_PACKAGE_DESCRIPTION})
  # The dependencies come from what the programs link (dpkg-shlibdeps, which
  # finds the global-memory layer in the package through the run paths).
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

include(CPack)
