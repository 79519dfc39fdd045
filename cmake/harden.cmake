# The hardening lintian asks of a Debian package (dpkg-buildflags' defaults
# and bindnow), for every target: fortified glibc functions, the strong stack
# protector, read-only relocations bound at start-up, and a
# position-independent executable. A choice the packager already made in
# CXXFLAGS or LDFLAGS (a _FORTIFY_SOURCE level, a stack protector, -z lazy)
# is left as given.
include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

string(TOUPPER "${CMAKE_BUILD_TYPE}" varnok_type)
set(varnok_flags "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${varnok_type}}")
set(varnok_link_flags "${CMAKE_EXE_LINKER_FLAGS} ${CMAKE_EXE_LINKER_FLAGS_${varnok_type}}")
# glibc fortifies optimised code only, and warns about the rest (Debug).
if(NOT varnok_flags MATCHES "_FORTIFY_SOURCE" AND varnok_flags MATCHES "(^| )-O([1-9sgz]|fast)?( |$)")
  add_compile_definitions(_FORTIFY_SOURCE=2)
endif()
if(NOT varnok_flags MATCHES "-f(no-)?stack-protector")
  add_compile_options(-fstack-protector-strong)
endif()
if(NOT varnok_link_flags MATCHES "relro")
  add_link_options(LINKER:-z,relro)
endif()
if(NOT varnok_link_flags MATCHES "-z,?(now|lazy)")
  add_link_options(LINKER:-z,now)
endif()
