# Install layout and the Debian package: the program into bin, its manual
# page into share/man/man1, and the copyright and changelog files Debian
# policy asks for. `make install` and `make package` drive this.
include(GNUInstallDirs)

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE
    GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS varnokc RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Debian wants manual pages and changelogs compressed, and reproducibly so:
# gzip -n keeps the file name and time stamp out of the archive. The
# changelog names the package's maintainer, set at configure time. The
# project owns no mail domain: .invalid (RFC 2606) can never reach a
# stranger's mailbox, and says so to whoever reads it.
set(VARNOKC_MAINTAINER "varnokc developers <varnokc@varnokc.invalid>"
    CACHE STRING "Maintainer of the Debian package")
configure_file(doc/varnokc.1 varnokc.1 COPYONLY)
configure_file(cmake/changelog.in changelog @ONLY)
set(VARNOKC_GZIPPED)
foreach(name varnokc.1 changelog)
  add_custom_command(
    OUTPUT ${name}.gz
    COMMAND gzip -9nkf ${name}
    DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/${name}
    VERBATIM)
  list(APPEND VARNOKC_GZIPPED ${CMAKE_CURRENT_BINARY_DIR}/${name}.gz)
endforeach()
add_custom_target(docs ALL DEPENDS ${VARNOKC_GZIPPED})

install(FILES ${CMAKE_CURRENT_BINARY_DIR}/varnokc.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES cmake/copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
# In the package only: lintian's overrides, each with its reason.
set(CPACK_INSTALLED_DIRECTORIES "${CMAKE_CURRENT_SOURCE_DIR}/cmake/lintian;usr/share/lintian/overrides")
set(CPACK_PACKAGE_NAME varnokc)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CONTACT "${VARNOKC_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VARNOKC_MAINTAINER}")
set(CPACK_PACKAGE_VENDOR "varnokc developers")
# A .deb has no licence field: Debian reads it from the copyright file
# installed above. Generators that show a licence take the full text.
set(CPACK_RESOURCE_FILE_LICENSE "${CMAKE_CURRENT_SOURCE_DIR}/LICENSE")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "external node classifier for Puppet over HTTP")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"varnokc is run by the Puppet server with a node's certificate name. It
fetches the node's classes, parameters and environment from a
classification server over HTTP or HTTPS and prints the node's ENC
document, adding the parameters enc_role and enc_env.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends: cmake/depends.cmake, when cpack runs.
set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_CURRENT_SOURCE_DIR}/cmake/depends.cmake")
set(CPACK_VARNOK_BINARY_DIR "${CMAKE_CURRENT_BINARY_DIR}")
set(CPACK_VARNOK_PROGRAM "${CMAKE_CURRENT_BINARY_DIR}/varnokc")
set(CPACK_VARNOK_CURL_MINIMUM 7.85.0)
include(CPack)
