# SPDX-FileCopyrightText: 2026 Corvanti
# SPDX-License-Identifier: GPL-3.0-or-later

# Debian packages of the whole tree, built with "cpack -G DEB" in the build folder: one package per
# install component. Configure with -DCMAKE_INSTALL_PREFIX=/usr so that the libraries land in
# Debian's multiarch folder and the Designer plugin in Qt's own plugin folder.
# The packages name whoever builds them as their maintainer; no address is made up. The default
# comes from the variables that Debian's own tools read.
set(maintainer "")
if(DEFINED ENV{DEBEMAIL} AND DEFINED ENV{DEBFULLNAME})
    set(maintainer "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
endif()
set(MARROWFIELD_PACKAGE_MAINTAINER "${maintainer}"
    CACHE STRING "Maintainer field of the Debian packages: \"Name <address>\"")
unset(maintainer)

if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    message(STATUS "Debian packages would install under ${CMAKE_INSTALL_PREFIX}; "
                   "configure with -DCMAKE_INSTALL_PREFIX=/usr to build them")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/packages.cmake)

set(MARROWFIELD_PACKAGE_COMPONENTS marrowfield Tessaline TessalineDevel)
if(TARGET tessaline_designer)
    list(APPEND MARROWFIELD_PACKAGE_COMPONENTS TessalineDesigner)
endif()

set(CPACK_GENERATOR DEB)
# Texts reach the control files as written, quotes included.
set(CPACK_VERBATIM_VARIABLES ON)
# cpack refuses a tree that is not configured for /usr or names no maintainer.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpackcheck.cmake)
# CPack cannot write Multi-Arch, and it adds ldconfig scripts to every library package; the
# finished packages are mended afterwards (the trigger already refreshes the loader's cache).
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debfinish.cmake)
set(CPACK_MARROWFIELD_MULTIARCH_SAME libtessaline1 libtessaline-dev qt5-designer-plugin-tessaline)
set(CPACK_MARROWFIELD_TRIGGERED_LDCONFIG libtessaline1)
set(CPACK_MARROWFIELD_OBJCOPY ${CMAKE_OBJCOPY})
set(CPACK_PACKAGE_NAME marrowfield)
set(CPACK_PACKAGE_VENDOR Corvanti)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${MARROWFIELD_PACKAGE_MAINTAINER}")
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
set(CPACK_DEBIAN_MARROWFIELD_DESCRIPTION "${MARROWFIELD_DESCRIPTION_MARROWFIELD}")

set(CPACK_DEBIAN_TESSALINE_PACKAGE_NAME libtessaline1)
set(CPACK_DEBIAN_TESSALINE_PACKAGE_SECTION libs)
# The loader's cache is refreshed through dpkg's trigger, as Debian asks of every library package.
set(CPACK_DEBIAN_TESSALINE_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/libtessaline1/triggers)
set(CPACK_DEBIAN_TESSALINE_DESCRIPTION "${MARROWFIELD_DESCRIPTION_TESSALINE}")

set(CPACK_DEBIAN_TESSALINEDEVEL_PACKAGE_NAME libtessaline-dev)
set(CPACK_DEBIAN_TESSALINEDEVEL_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_TESSALINEDEVEL_PACKAGE_DEPENDS "${tessaline_exact}, qtbase5-dev (>= 5.15)")
set(CPACK_DEBIAN_TESSALINEDEVEL_DESCRIPTION "${MARROWFIELD_DESCRIPTION_TESSALINEDEVEL}")

set(CPACK_DEBIAN_TESSALINEDESIGNER_PACKAGE_NAME qt5-designer-plugin-tessaline)
set(CPACK_DEBIAN_TESSALINEDESIGNER_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_TESSALINEDESIGNER_PACKAGE_DEPENDS "${tessaline_exact}")
set(CPACK_DEBIAN_TESSALINEDESIGNER_PACKAGE_ENHANCES qttools5-dev-tools)
set(CPACK_DEBIAN_TESSALINEDESIGNER_DESCRIPTION "${MARROWFIELD_DESCRIPTION_TESSALINEDESIGNER}")

include(CPack)
