# SPDX-FileCopyrightText: 2026 Corvanti
# SPDX-License-Identifier: GPL-3.0-or-later

# Debian packages of the whole tree, built with "cpack -G DEB" in the build folder: one package per
# install component. Configure with -DCMAKE_INSTALL_PREFIX=/usr so that the libraries land in
# Debian's multiarch folder and the Designer plugin in Qt's own plugin folder.
set(MARROWFIELD_PACKAGE_MAINTAINER "Corvanti <marrowfield@corvanti.example>"
    CACHE STRING "Maintainer field of the Debian packages")

if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    message(STATUS "Debian packages would install under ${CMAKE_INSTALL_PREFIX}; "
                   "configure with -DCMAKE_INSTALL_PREFIX=/usr to build them")
endif()

set(MARROWFIELD_PACKAGE_COMPONENTS marrowfield Tessaline TessalineDevel)
if(TARGET tessaline_designer)
    list(APPEND MARROWFIELD_PACKAGE_COMPONENTS TessalineDesigner)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME marrowfield)
set(CPACK_PACKAGE_VENDOR Corvanti)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${MARROWFIELD_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL ${MARROWFIELD_PACKAGE_COMPONENTS})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE marrowfield)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Run-time dependencies come from the binaries themselves; the library's package gets a shlibs
# file so that programs built against it depend on it in turn.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# The Designer plugin links the library being packaged; its package names that dependency itself.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/library)

set(tessaline_exact "libtessaline1 (= ${PROJECT_VERSION})")

set(CPACK_DEBIAN_MARROWFIELD_PACKAGE_NAME marrowfield)
set(CPACK_DEBIAN_MARROWFIELD_PACKAGE_SECTION education)
# Without a CJK font the window's Chinese texts show as boxes; without Qt's translations the
# toolkit's own dialog buttons and file dialogs stay English.
set(CPACK_DEBIAN_MARROWFIELD_PACKAGE_RECOMMENDS "fonts-noto-cjk, qttranslations5-l10n")
set(CPACK_DEBIAN_MARROWFIELD_DESCRIPTION
"classroom file distribution and verified homework collection
Marrowfield hands out material and collects homework on a trusted local
network. One window holds a teacher tab and a student tab: the teacher
publishes the files of a folder under a task and stores every submission with
its receipt; students download the files and hand in their work, which counts
as handed in only when the teacher's side has verified and stored the whole
file and the student's side has checked the receipt.
.
The package also holds marrowfield-cli, the same teacher server and student
client for terminals, scripts and lab servers. All texts are in Chinese.")

set(CPACK_DEBIAN_TESSALINE_PACKAGE_NAME libtessaline1)
set(CPACK_DEBIAN_TESSALINE_PACKAGE_SECTION libs)
# The loader's cache is refreshed through dpkg's trigger, as Debian asks of every library package.
set(CPACK_DEBIAN_TESSALINE_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/libtessaline1/triggers)
set(CPACK_DEBIAN_TESSALINE_DESCRIPTION
"painted instrument widgets for Qt 5 - shared library
Tessaline is a small library of painted Qt 5 widgets: a value holder with a
range and a unit, a vertical thermometer, a round gauge and a status lamp. They
take part in Qt's meta-object system (signals, slots and properties) and tell
screen readers their value and state.
.
This package contains the shared library.")

set(CPACK_DEBIAN_TESSALINEDEVEL_PACKAGE_NAME libtessaline-dev)
set(CPACK_DEBIAN_TESSALINEDEVEL_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_TESSALINEDEVEL_PACKAGE_DEPENDS "${tessaline_exact}, qtbase5-dev (>= 5.15)")
set(CPACK_DEBIAN_TESSALINEDEVEL_DESCRIPTION
"painted instrument widgets for Qt 5 - development files
Tessaline is a small library of painted Qt 5 widgets: a value holder with a
range and a unit, a vertical thermometer, a round gauge and a status lamp.
.
This package contains the headers, the CMake package (find_package(Tessaline))
and the pkg-config file.")

set(CPACK_DEBIAN_TESSALINEDESIGNER_PACKAGE_NAME qt5-designer-plugin-tessaline)
set(CPACK_DEBIAN_TESSALINEDESIGNER_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_TESSALINEDESIGNER_PACKAGE_DEPENDS "${tessaline_exact}")
set(CPACK_DEBIAN_TESSALINEDESIGNER_PACKAGE_ENHANCES qttools5-dev-tools)
set(CPACK_DEBIAN_TESSALINEDESIGNER_DESCRIPTION
"painted instrument widgets for Qt 5 - Qt Designer plugin
Tessaline is a small library of painted Qt 5 widgets: a value holder with a
range and a unit, a vertical thermometer, a round gauge and a status lamp.
.
This package contains the Qt Designer plugin, which adds the four widgets to
Designer's widget box in the group \"Tessaline\".")

include(CPack)
