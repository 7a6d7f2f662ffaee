# Where an installation puts what it holds, for the install rules of every
# folder; read before them.
#
# The package's own name, with no underscore as Debian's names have it: the
# .deb is called so, and the folders that belong to the package alone are
# named after it.
set(RG_PACKAGE_NAME rotational-ground)

# The documents go to share/doc/<package>, as Debian keeps them.
set(CMAKE_INSTALL_DOCDIR "share/doc/${RG_PACKAGE_NAME}" CACHE PATH "Documentation folder (DATAROOTDIR/doc/<package>)")
include(GNUInstallDirs)

# The module and the global-memory layer it locks host blocks through are
# loaded by path (or by bare name through the host), never linked against,
# so on Linux they live in a folder of the package's own rather than on the
# loader's search path: lib/rotational-ground/. The module finds the layer
# beside itself ($ORIGIN), the host finds both there from its bin/. Windows
# keeps the DLL beside the programs.
set(RG_INSTALL_MODULEDIR ${CMAKE_INSTALL_LIBDIR}/${RG_PACKAGE_NAME})

# What element projects build their own modules from beside the examples:
# the frame's sources, read by rotational_ground_add_module() of the CMake
# package, and the template of an element folder.
set(RG_INSTALL_FRAMEDIR ${CMAKE_INSTALL_DATADIR}/${PROJECT_NAME}/frame)
set(RG_INSTALL_TEMPLATEDIR ${CMAKE_INSTALL_DATADIR}/${PROJECT_NAME}/template)
