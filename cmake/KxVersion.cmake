# The one version number (project VERSION) as a header and as each Win32 binary's VERSIONINFO.
set(KX_PRODUCT_NAME "KxNetDisk")
configure_file(${CMAKE_SOURCE_DIR}/cmake/kx_version.h.in ${CMAKE_BINARY_DIR}/generated/kx_version.h @ONLY)

# kx_version_resource(target FILE NAME DESCRIPTION TEXT): a version resource naming FILE as the
# original file name.
function(kx_version_resource target)
  if(NOT KX_WIN32)
    return()
  endif()
  cmake_parse_arguments(A "" "FILE;DESCRIPTION" "" ${ARGN})
  set(KX_RC_FILE ${A_FILE})
  set(KX_RC_DESCRIPTION ${A_DESCRIPTION})
  if(A_FILE MATCHES "\\.[dD][lL][lL]$")
    set(KX_RC_FILETYPE VFT_DLL)
  else()
    set(KX_RC_FILETYPE VFT_APP)
  endif()
  set(rc ${CMAKE_BINARY_DIR}/generated/version_${target}.rc)
  configure_file(${CMAKE_SOURCE_DIR}/res/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()
