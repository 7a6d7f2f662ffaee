# Read by CPack once per package, CPACK_GENERATOR naming it. The .deb takes
# the files of every install rule without a component of its own and the
# Debian layout's (component "debian"), not the portable one's; the other
# packages take a plain installation.
if(CPACK_GENERATOR STREQUAL "DEB")
  list(GET CPACK_INSTALL_CMAKE_PROJECTS 0 build)
  list(GET CPACK_INSTALL_CMAKE_PROJECTS 1 project)
  set(CPACK_INSTALL_CMAKE_PROJECTS
    "${build};${project};Unspecified;/"
    "${build};${project};debian;/")
endif()
