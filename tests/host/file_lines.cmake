# Holds every C++ file under ROOT to at most LIMIT lines, unless the file
# says why it is longer in a comment that starts "// Over LIMIT lines: ".
# A long file is usually several jobs; the reason makes a deliberate one
# visible where it stands.
#
#   cmake -DROOT=host -DLIMIT=500 -P file_lines.cmake
#   cmake -DSELF_TEST=DIR -DLIMIT=500 -P file_lines.cmake   (the check fails a long file, passes a reasoned one)

# Sets `found` to the files over the limit without a reason, one a line.
function(long_files root limit found)
  file(GLOB_RECURSE files "${root}/*.cpp" "${root}/*.h")
  set(long "")
  foreach(file IN LISTS files)
    # file(STRINGS) drops empty lines; count every line break instead.
    file(READ "${file}" text)
    string(REGEX MATCHALL "\n" breaks "${text}")
    list(LENGTH breaks count)
    if(count GREATER limit)
      string(FIND "${text}" "// Over ${limit} lines: " reason)
      if(reason EQUAL -1)
        string(APPEND long "  ${file}: ${count} lines\n")
      endif()
    endif()
  endforeach()
  set(${found} "${long}" PARENT_SCOPE)
endfunction()

if(DEFINED SELF_TEST)
  file(REMOVE_RECURSE "${SELF_TEST}")
  string(REPEAT "x\n" ${LIMIT} body)
  file(WRITE "${SELF_TEST}/short.cpp" "${body}")
  file(WRITE "${SELF_TEST}/long.cpp" "${body}x\n")
  file(WRITE "${SELF_TEST}/reasoned.h" "// Over ${LIMIT} lines: one table.\n${body}")
  long_files("${SELF_TEST}" ${LIMIT} long)
  if(NOT long MATCHES "long\\.cpp: [0-9]+ lines\n$" OR long MATCHES "short|reasoned")
    message(FATAL_ERROR "the check names the wrong files:\n${long}")
  endif()
  return()
endif()

long_files("${ROOT}" ${LIMIT} long)
if(NOT long STREQUAL "")
  message(FATAL_ERROR "files over ${LIMIT} lines that do not say why (\"// Over ${LIMIT} lines: REASON\"):\n${long}")
endif()
