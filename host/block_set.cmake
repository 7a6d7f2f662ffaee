# rg_host_blocks: the host-side blocks of one element instance
# (host/block_set.h), one piece for the checker, the benchmarks and the fuzz
# harness. Included by each of them; defined once, whichever comes first.
if(NOT TARGET rg_host_blocks)
  add_library(rg_host_blocks STATIC
    ${CMAKE_CURRENT_LIST_DIR}/block_set.cpp
    ${CMAKE_CURRENT_LIST_DIR}/global_block.cpp)
  target_include_directories(rg_host_blocks PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(rg_host_blocks PUBLIC module_interface_headers global_memory)
  rg_target_warnings(rg_host_blocks)
endif()
