# SPDX-FileCopyrightText: 2026 Corvanti
# SPDX-License-Identifier: GPL-3.0-or-later

# Read by cpack before it builds anything: a Debian package installs under /usr and names a real
# maintainer, or none is made.
if(CPACK_GENERATOR STREQUAL "DEB")
    if(NOT CPACK_PACKAGING_INSTALL_PREFIX STREQUAL "/usr")
        message(FATAL_ERROR
            "This build folder installs under ${CPACK_PACKAGING_INSTALL_PREFIX}, but Debian "
            "packages install under /usr: configure a build folder with "
            "-DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_BUILD_TYPE=Release and run cpack there.")
    endif()
    if(NOT CPACK_PACKAGE_CONTACT MATCHES "^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$")
        message(FATAL_ERROR
            "The packages name no maintainer: configure with "
            "-DMARROWFIELD_PACKAGE_MAINTAINER=\"Name <address>\" (or set DEBFULLNAME and "
            "DEBEMAIL) and run cpack again.")
    endif()
endif()
