# SPDX-License-Identifier: MIT
# Loads the build machine's CMake configuration of a header-only library and
# points its target at a directory in the build tree that links to the
# library's own header folder only. The Debian configurations name
# /usr/include, and putting that in front of the cross compiler's own headers
# would bring in the build machine's C library headers.
#
#   pktally_header_only(CONFIG_FILE TARGET HEADER_FOLDER...)
set(PKTALLY_HOST_PREFIX /usr CACHE PATH "Prefix of the build machine's header-only libraries")

macro(pktally_header_only config target)
  include("${PKTALLY_HOST_PREFIX}/${config}")
  set(_pktally_headers "${CMAKE_BINARY_DIR}/mingw-w64-headers")
  file(MAKE_DIRECTORY "${_pktally_headers}")
  foreach(_pktally_folder ${ARGN})
    if(NOT EXISTS "${_pktally_headers}/${_pktally_folder}")
      file(CREATE_LINK "${PKTALLY_HOST_PREFIX}/include/${_pktally_folder}" "${_pktally_headers}/${_pktally_folder}"
           SYMBOLIC)
    endif()
  endforeach()
  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${_pktally_headers}")
endmacro()
