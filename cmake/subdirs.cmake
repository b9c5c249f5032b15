# kx_add_subdirs(): adds every direct sub-folder that has a CMakeLists.txt, so that
# each area keeps its own test and benchmark lists.
macro(kx_add_subdirs)
  file(GLOB kx_children LIST_DIRECTORIES true CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT kx_children)
  foreach(child IN LISTS kx_children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endmacro()
