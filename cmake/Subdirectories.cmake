# rg_add_present_subdirectories(<dir>...): adds each listed folder that has
# a CMakeLists.txt, so parts of the tree can be built before others exist.
function(rg_add_present_subdirectories)
  foreach(dir IN LISTS ARGN)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()
