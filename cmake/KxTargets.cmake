# kx_library(name [PORTABLE] SOURCES ... [LIBS ...]): a static library of the project.
function(kx_library name)
  cmake_parse_arguments(A "PORTABLE" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${KX_WARNINGS})
  target_link_libraries(${name} PUBLIC ${A_LIBS})
  if(A_PORTABLE)
    add_dependencies(${name} portable_check)
  endif()
endfunction()

# kx_test(name SOURCES ... [LIBS ...]): a GoogleTest executable registered with CTest.
# Native tests are named *_tests; Win32 test executables are run under Wine by scripts/wine-tests.
function(kx_test name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${KX_WARNINGS})
  target_link_libraries(${name} PRIVATE ${A_LIBS} ${KX_GTEST_MAIN} ${KX_GTEST})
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
