# lumivox_add_subfolders([<dir>]): adds every folder directly in <dir> (relative to the calling
# CMakeLists.txt; that folder itself when absent) that has its own CMakeLists.txt, so a new area
# needs no edit here.
function(lumivox_add_subfolders)
  set(root "${CMAKE_CURRENT_SOURCE_DIR}")
  if(ARGC GREATER 0)
    set(root "${root}/${ARGV0}")
  endif()
  file(GLOB entries LIST_DIRECTORIES true "${root}/*")
  foreach(entry IN LISTS entries)
    if(IS_DIRECTORY "${entry}" AND EXISTS "${entry}/CMakeLists.txt")
      add_subdirectory("${entry}")
    endif()
  endforeach()
endfunction()
