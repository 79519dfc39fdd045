# Read by cpack when it builds the package: Depends is what dpkg-shlibdeps
# finds from the libraries the program links, libcurl named once under the
# release's own package name (libcurl4 on Debian 12, libcurl4t64 on 13)
# with its minimum raised to the newest option the program sets: the
# symbols alone would allow a libcurl that refuses CURLOPT_PROTOCOLS_STR.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
set(work "${CPACK_VARNOK_BINARY_DIR}/shlibdeps")
file(REMOVE_RECURSE "${work}")
file(WRITE "${work}/debian/control" "Source: varnokc\n\nPackage: varnokc\nArchitecture: any\n")
execute_process(COMMAND dpkg-shlibdeps -O "${CPACK_VARNOK_PROGRAM}"
                WORKING_DIRECTORY "${work}"
                OUTPUT_VARIABLE found ERROR_VARIABLE why RESULT_VARIABLE failed)
if(failed OR NOT found MATCHES "^shlibs:Depends=([^\n]*)")
  message(FATAL_ERROR "dpkg-shlibdeps found no Depends for ${CPACK_VARNOK_PROGRAM}: ${why}")
endif()
set(depends "${CMAKE_MATCH_1}")
if(NOT depends MATCHES "(libcurl4[a-z0-9]*)( \\(>= ([^)]*)\\))?")
  message(FATAL_ERROR "dpkg-shlibdeps names no libcurl: ${depends}")
endif()
if(NOT CMAKE_MATCH_3 OR CMAKE_MATCH_3 VERSION_LESS CPACK_VARNOK_CURL_MINIMUM)
  string(REPLACE "${CMAKE_MATCH_0}" "${CMAKE_MATCH_1} (>= ${CPACK_VARNOK_CURL_MINIMUM})" depends "${depends}")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${depends}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
