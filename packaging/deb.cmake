# The Debian package: cpack -G DEB in a build tree makes
# ravade_<version>_<arch>.deb from what cmake --install puts under /usr, and
# deb_stage.cmake adds what a Debian host needs beside it: the conffiles in
# /etc, the copyright and changelog, compressed manual pages, no RPATH.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ravade)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "RAVADE developers")
set(CPACK_PACKAGE_CONTACT "RAVADE developers <ravade-developers@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "SNMP sub-agent and management library for Korvex/Tamrin adapters")
set(CPACK_PACKAGE_DESCRIPTION
    "ravade attaches to the host's Net-SNMP master agent as an AgentX sub-agent\n\
and serves the iSCSI MIB and the IPS-AUTH-MIB for Korvex/Tamrin converged\n\
network adapters. The package also holds libzota, the management library\n\
with its header, pkg-config and CMake files, and zotactl, its command line.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
# The install runs with prefix /usr into a staging DESTDIR, so the unit and
# zota.pc name the installed paths.
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS snmpd)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_SOURCE_DIR}/deb/conffiles ${CMAKE_CURRENT_SOURCE_DIR}/deb/triggers)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/deb_stage.cmake)
set(RAVADE_PACKAGING_DIR ${CMAKE_CURRENT_SOURCE_DIR})
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};ALL;/")
# Read by deb_stage.cmake (CPack hands every CPACK_ variable to it).
set(CPACK_RAVADE_SOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
set(CPACK_RAVADE_VERSION ${PROJECT_VERSION})
set(CPACK_RAVADE_LIBDIR ${CMAKE_INSTALL_LIBDIR})
include(CPack)
