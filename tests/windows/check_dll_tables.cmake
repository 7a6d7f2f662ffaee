# Reads the export and import tables of a DLL with objdump -p and fails
# unless the DLL exports exactly the expected names, by name and undecorated,
# and imports only from DLLs that every Windows installation has.
#
#   cmake -DOBJDUMP=<objdump> -DDLL=<file> [-DEXPORTS=<name,name,...>] -P check_dll_tables.cmake
#
# EXPORTS defaults to the entry points of cmake/RotationalGroundEntryPoints.cmake.
#
# Prints one line per problem, "exports: ..." or "imports: ...", so that a
# test can match the complaint it expects.
cmake_minimum_required(VERSION 3.25)

if(NOT DEFINED EXPORTS)
  include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/RotationalGroundEntryPoints.cmake)
  list(JOIN ROTATIONAL_GROUND_ENTRY_POINTS "," EXPORTS)
endif()
foreach(required OBJDUMP DLL)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "check_dll_tables: -D${required}=... is required")
  endif()
endforeach()

execute_process(COMMAND ${OBJDUMP} -p ${DLL}
                OUTPUT_VARIABLE dump ERROR_VARIABLE dump_error RESULT_VARIABLE dump_result)
if(NOT dump_result EQUAL 0)
  message(FATAL_ERROR "check_dll_tables: ${OBJDUMP} -p ${DLL} failed: ${dump_error}")
endif()
string(REPLACE "\r" "" dump "${dump}")
string(REPLACE ";" "\\;" dump "${dump}")
string(REPLACE "\n" ";" lines "${dump}")

# Exports: the names of "[Ordinal/Name Pointer] Table", and the size of the
# export address table, which also counts entries exported by ordinal alone.
set(exported "")
set(address_count "")
set(in_names FALSE)
set(in_counts FALSE)
foreach(line IN LISTS lines)
  if(line MATCHES "^Number in:")
    set(in_counts TRUE)
  elseif(in_counts AND line MATCHES "^[ \t]*Export Address Table[ \t]+([0-9a-fA-F]+)$")
    math(EXPR address_count "0x${CMAKE_MATCH_1}")
    set(in_counts FALSE)
  endif()
  if(line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
    set(in_names TRUE)
  elseif(in_names)
    if(line MATCHES "^[ \t]*\\[ *[0-9]+\\] (.+)$")
      list(APPEND exported "${CMAKE_MATCH_1}")
    else()
      set(in_names FALSE)
    endif()
  endif()
endforeach()

# Imports: every "DLL Name:" of the import table. Delay-load imports are not
# listed by objdump -p, so their mere presence is a failure.
set(imported "")
set(delay_imports FALSE)
foreach(line IN LISTS lines)
  if(line MATCHES "^[ \t]*DLL Name: (.+)$")
    list(APPEND imported "${CMAKE_MATCH_1}")
  endif()
  if(line MATCHES "^Entry [0-9a-f] ([0-9a-fA-F]+) ([0-9a-fA-F]+) Delay Import Directory")
    if(NOT CMAKE_MATCH_2 MATCHES "^0+$")
      set(delay_imports TRUE)
    endif()
  endif()
endforeach()

string(REPLACE "," ";" expected "${EXPORTS}")
set(missing "")
foreach(name IN LISTS expected)
  if(NOT name IN_LIST exported)
    list(APPEND missing "${name}")
  endif()
endforeach()
set(unexpected "")
foreach(name IN LISTS exported)
  if(NOT name IN_LIST expected)
    list(APPEND unexpected "${name}")
  endif()
endforeach()

# Windows' own DLLs: the kernel, the system C runtime (msvcrt, or the UCRT and
# its api-ms-win-* forwarders) and a few system libraries that ship with
# every installation. Anything else, the MinGW runtime DLLs above all
# (libstdc++-6, libgcc_s_seh-1, libwinpthread-1), is absent on a bare machine.
set(system_dll_pattern
    "^(kernel32|kernelbase|ntdll|msvcrt|ucrtbase|advapi32|user32|bcrypt|api-ms-win-[a-z0-9-]+)\\.dll$")
set(foreign "")
foreach(name IN LISTS imported)
  string(TOLOWER "${name}" lower)
  if(NOT lower MATCHES "${system_dll_pattern}")
    list(APPEND foreign "${name}")
  endif()
endforeach()

list(JOIN exported ", " exported_text)
list(JOIN imported ", " imported_text)
message("DLL: ${DLL}")
message("exported names: ${exported_text}")
message("imported DLLs: ${imported_text}")

set(problems 0)
list(LENGTH exported name_count)
if(missing OR unexpected)
  list(JOIN missing ", " missing_text)
  list(JOIN unexpected ", " unexpected_text)
  message("exports: missing [${missing_text}] unexpected [${unexpected_text}]")
  math(EXPR problems "${problems} + 1")
endif()
if(NOT address_count STREQUAL "" AND NOT address_count EQUAL name_count)
  message("exports: ${address_count} entries in the address table but ${name_count} names")
  math(EXPR problems "${problems} + 1")
endif()
if(foreign)
  list(JOIN foreign ", " foreign_text)
  message("imports: not a system DLL [${foreign_text}]")
  math(EXPR problems "${problems} + 1")
endif()
if(delay_imports)
  message("imports: delay-load imports present")
  math(EXPR problems "${problems} + 1")
endif()
if(NOT imported)
  message("imports: no import table found")
  math(EXPR problems "${problems} + 1")
endif()

if(problems GREATER 0)
  message(FATAL_ERROR "${DLL}: ${problems} problem(s) in the export and import tables")
endif()
message("OK: exports exactly [${EXPORTS}], imports only system DLLs")
