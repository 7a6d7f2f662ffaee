# check and simulate with everything in a folder whose name holds a blank
# and an "ö", the program included (on Windows it starts itself again for
# each group of a check), under a locale whose ANSI code page has no "ö"
# (Cyrillic, 1251, under Wine): a path that passed through the code page
# would arrive garbled and name no file.
#
#   cmake -DHOST=... -DMODULE=... -DNETLIST=... -DFOLDER=... -DLOCALES=... [-DRUNNER=a|b|c]
#         -P unicode_paths.cmake
#
# RUNNER: the program that runs HOST (Wine), its words separated by "|".
# LOCALES: a folder for the locale, which is built there (localedef), so that
# the test needs no locale of the machine's: Wine reads the code page from
# the locale's name, and the command line correctly only when the locale
# itself is there.
string(REPLACE "|" ";" runner "${RUNNER}")
if(NOT EXISTS "${LOCALES}/ru_RU.UTF-8/LC_CTYPE")
  file(MAKE_DIRECTORY "${LOCALES}")
  execute_process(COMMAND localedef -i ru_RU -f UTF-8 "${LOCALES}/ru_RU.UTF-8"
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT EXISTS "${LOCALES}/ru_RU.UTF-8/LC_CTYPE")
    message(FATAL_ERROR "localedef could not build the locale ru_RU.UTF-8 (Debian package locales): ${out}")
  endif()
endif()
set(locale /usr/bin/env "LOCPATH=${LOCALES}" LC_ALL=ru_RU.UTF-8 LANG=ru_RU.UTF-8)

file(REMOVE_RECURSE "${FOLDER}")
file(MAKE_DIRECTORY "${FOLDER}")
file(COPY "${HOST}" "${MODULE}" "${NETLIST}" DESTINATION "${FOLDER}")
get_filename_component(host_name "${HOST}" NAME)
get_filename_component(module_name "${MODULE}" NAME)
get_filename_component(netlist_name "${NETLIST}" NAME)
get_filename_component(folder_name "${FOLDER}" NAME)
set(host "${FOLDER}/${host_name}")

# run(<name> <expected status> <words>...): runs the copied program.
function(run name expected)
  execute_process(COMMAND ${locale} ${runner} "${host}" ${ARGN}
                  WORKING_DIRECTORY "${FOLDER}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 300)
  if(NOT status STREQUAL "${expected}")
    message(FATAL_ERROR "${name}: exit status ${status}, not ${expected}\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

set(junit "${FOLDER}/Prüfbericht.xml")
run("check by path" 0 check "${FOLDER}/${module_name}" --junit "${junit}")
if(NOT out MATCHES "PASS  load: [^\n]*${folder_name}[^\n]*\n.*summary: PASS")
  message(FATAL_ERROR "check by path: the report does not pass the module in its folder:\n${out}")
endif()
file(READ "${junit}" xml)
if(NOT xml MATCHES "<testsuite name=\"[^\"]*${folder_name}")
  message(FATAL_ERROR "check by path: the JUnit file does not name the module in its folder:\n${xml}")
endif()

# The bare name from the current folder, as a netlist's module line names it.
get_filename_component(module_stem "${MODULE}" NAME_WE)
run("check by bare name" 0 check "${module_stem}")

set(csv "${FOLDER}/Drehmoment über Zeit.csv")
run("simulate" 0 simulate "${FOLDER}/${netlist_name}" -o "${csv}")
if(NOT EXISTS "${csv}")
  message(FATAL_ERROR "simulate: no CSV at ${csv}")
endif()
file(READ "${csv}" written)
if(NOT written MATCHES "^time,shaft,hub,G1\\.M\r?\n0,0,0,0\r?\n")
  message(FATAL_ERROR "simulate: the CSV starts otherwise:\n${written}")
endif()
file(REMOVE_RECURSE "${FOLDER}")
message(STATUS "check and simulate ran in ${FOLDER}")
