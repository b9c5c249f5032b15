# kx_library(name [PORTABLE|MODULE] SOURCES ... [LIBS ...]): a static library of the project.
# PORTABLE (util, protocol, model, engine) and MODULE (the module's other folders) libraries
# wait for the include check of those folders.
function(kx_library name)
  cmake_parse_arguments(A "PORTABLE;MODULE" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${KX_WARNINGS})
  target_link_libraries(${name} PUBLIC ${A_LIBS})
  if(A_PORTABLE OR A_MODULE)
    add_dependencies(${name} portable_check)
  endif()
  # The named string ids (kx_string_ids.h) are generated before anything compiles against them.
  add_dependencies(${name} kx_strings_gen)
endfunction()

# kx_test(name SOURCES ... [LIBS ...]): a GoogleTest executable registered with CTest.
# Native tests are named *_tests; Win32 test executables are run under Wine by scripts/wine-tests.
function(kx_test name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${KX_WARNINGS})
  target_link_libraries(${name} PRIVATE ${A_LIBS} ${KX_GTEST_MAIN} ${KX_GTEST})
  add_dependencies(${name} kx_strings_gen)
  if(NOT KX_WIN32)
    add_test(NAME ${name} COMMAND ${name})
  endif()
endfunction()

# kx_link_strings(target): links the string table resource into a Win32 binary.
# Resources are not pulled out of static libraries, so each final binary takes its own copy.
function(kx_link_strings target)
  if(KX_WIN32)
    target_sources(${target} PRIVATE ${KX_STRINGS_RC})
    add_dependencies(${target} kx_strings_gen)
  endif()
endfunction()

# kx_forbid_links(target lib ...): configuration fails when `target` links any of `lib`,
# directly or through another library. Checked once every folder has declared its targets.
function(kx_forbid_links target)
  cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL kx_check_links [[${target}]] [[${ARGN}]])")
endfunction()

function(kx_check_links target forbidden)
  set(pending ${target})
  set(seen "")
  while(pending)
    list(POP_FRONT pending t)
    if(NOT TARGET ${t} OR t IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${t})
    if(t IN_LIST forbidden)
      message(FATAL_ERROR "${target} must not link ${t}")
    endif()
    get_target_property(type ${t} TYPE)
    set(props INTERFACE_LINK_LIBRARIES)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      list(APPEND props LINK_LIBRARIES)
    endif()
    foreach(p IN LISTS props)
      get_target_property(libs ${t} ${p})
      if(libs)
        list(APPEND pending ${libs})
      endif()
    endforeach()
  endwhile()
endfunction()

# kx_link_ui_resources(target): the disk window's dialog templates and pictures, with the
# string table they use.
function(kx_link_ui_resources target)
  if(KX_WIN32)
    kx_link_strings(${target})
    # The resource compiler's includes and pictures are not scanned for changes.
    file(GLOB pictures CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/res/bitmaps/*.bmp)
    set_source_files_properties(${KX_UI_RC} PROPERTIES OBJECT_DEPENDS
      "${CMAKE_SOURCE_DIR}/res/ui_ids.h;${CMAKE_SOURCE_DIR}/res/search.rc;${CMAKE_SOURCE_DIR}/res/search_ids.h;${pictures}")
    target_sources(${target} PRIVATE ${KX_UI_RC})
    file(GLOB browse_pictures CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/res/bitmaps/browse_*)
    set_source_files_properties(${KX_BROWSER_RC} PROPERTIES OBJECT_DEPENDS "${CMAKE_SOURCE_DIR}/res/browser_ids.h;${browse_pictures}")
    target_sources(${target} PRIVATE ${KX_BROWSER_RC})
  endif()
endfunction()

# kx_link_notepad_resources(target): the notepad's dialog templates and pictures; the string
# table comes with kx_link_ui_resources or kx_link_strings.
function(kx_link_notepad_resources target)
  if(KX_WIN32)
    file(GLOB pictures CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/res/bitmaps/notepad_*.bmp)
    set(rc ${CMAKE_SOURCE_DIR}/res/notepad.rc)
    set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${CMAKE_SOURCE_DIR}/res/notepad_ids.h;${pictures}")
    target_sources(${target} PRIVATE ${rc})
  endif()
endfunction()
