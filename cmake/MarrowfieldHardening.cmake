# SPDX-FileCopyrightText: 2026 Corvanti
# SPDX-License-Identifier: GPL-3.0-or-later

# A build for /usr is a package build: it takes Debian's compiler and linker flags from
# dpkg-buildflags, with every hardening feature (stack protector, _FORTIFY_SOURCE, format
# security, RELRO, BIND_NOW, PIE), as a Debian package of a network server must have them.
include_guard(GLOBAL)

find_program(MARROWFIELD_DPKG_BUILDFLAGS dpkg-buildflags)
mark_as_advanced(MARROWFIELD_DPKG_BUILDFLAGS)
set(default OFF)
if(MARROWFIELD_DPKG_BUILDFLAGS AND CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(default ON)
endif()
option(MARROWFIELD_DEBIAN_FLAGS "Build with Debian's hardening flags from dpkg-buildflags" ${default})
unset(default)

if(MARROWFIELD_DEBIAN_FLAGS)
    if(NOT MARROWFIELD_DPKG_BUILDFLAGS)
        message(FATAL_ERROR "MARROWFIELD_DEBIAN_FLAGS needs dpkg-buildflags: apt-get install dpkg-dev")
    endif()
    # The caller's own DEB_BUILD_MAINT_OPTIONS wins; otherwise every feature, BIND_NOW included.
    if(DEFINED ENV{DEB_BUILD_MAINT_OPTIONS})
        set(options "$ENV{DEB_BUILD_MAINT_OPTIONS}")
    else()
        set(options "hardening=+all")
    endif()
    foreach(kind IN ITEMS CPPFLAGS CXXFLAGS LDFLAGS)
        # Run in the source folder, so that -ffile-prefix-map turns its path into ".".
        execute_process(
            COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=${options}
                ${MARROWFIELD_DPKG_BUILDFLAGS} --get ${kind}
            WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
            OUTPUT_VARIABLE ${kind} OUTPUT_STRIP_TRAILING_WHITESPACE
            RESULT_VARIABLE result)
        if(NOT result EQUAL 0)
            message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed (${result})")
        endif()
    endforeach()
    string(APPEND CMAKE_CXX_FLAGS " ${CPPFLAGS} ${CXXFLAGS}")
    foreach(kind IN ITEMS EXE SHARED MODULE)
        string(APPEND CMAKE_${kind}_LINKER_FLAGS " ${LDFLAGS}")
    endforeach()
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
    include(CheckPIESupported)
    check_pie_supported()
    message(STATUS "Debian build flags: ${CPPFLAGS} ${CXXFLAGS} | ${LDFLAGS}")
    unset(options)
endif()
