# Run by CPack on the staged files of each package, before it packs them
# (CPACK_TEMPORARY_INSTALL_DIRECTORY).
#
# ELF files lose the sections that only say which compiler made them
# (.comment, .note), as Debian strips its packages; CPack's own strip has
# already taken the symbols. Static libraries keep their symbols, which
# the linker needs, and lose the same sections.
#
# For the .deb, dpkg-shlibdeps finds the packages the programs need from
# what they link (Depends). The module and the layer in the private folder
# are found through the run paths and, being in the package, need nothing.
set(staged ${CPACK_TEMPORARY_INSTALL_DIRECTORY})

find_program(RG_FILE file REQUIRED)
find_program(RG_OBJCOPY objcopy REQUIRED)
file(GLOB_RECURSE staged_files LIST_DIRECTORIES false ${staged}/*)
set(elf_programs "")
foreach(path IN LISTS staged_files)
  if(IS_SYMLINK ${path})
    continue()
  endif()
  execute_process(COMMAND ${RG_FILE} --brief ${path} OUTPUT_VARIABLE kind COMMAND_ERROR_IS_FATAL ANY)
  if(kind MATCHES "^ELF .*(executable|shared object)")
    execute_process(COMMAND ${RG_OBJCOPY} --remove-section=.comment --remove-section=.note ${path}
      COMMAND_ERROR_IS_FATAL ANY)
    list(APPEND elf_programs ${path})
  elseif(kind MATCHES "^current ar archive")
    execute_process(COMMAND ${RG_OBJCOPY} --remove-section=.comment --remove-section=.note
      --enable-deterministic-archives ${path} COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()

if(CPACK_GENERATOR STREQUAL "DEB")
  find_program(RG_DPKG_SHLIBDEPS dpkg-shlibdeps REQUIRED)
  # dpkg-shlibdeps reads a source package's control file, which this
  # package has none of: it is given an empty one, outside the staged tree.
  set(shlibdeps_dir ${CPACK_TOPLEVEL_DIRECTORY}/shlibdeps)
  file(MAKE_DIRECTORY ${shlibdeps_dir}/debian)
  file(TOUCH ${shlibdeps_dir}/debian/control)
  execute_process(COMMAND ${RG_DPKG_SHLIBDEPS} -O --warnings=0 ${elf_programs}
    WORKING_DIRECTORY ${shlibdeps_dir}
    OUTPUT_VARIABLE substitution COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX REPLACE "^shlibs:Depends=([^\n]*).*" "\\1" depends "${substitution}")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${depends}")
  message(STATUS "Depends: ${depends}")
endif()
