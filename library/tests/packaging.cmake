# SPDX-FileCopyrightText: 2026 Corvanti
# SPDX-License-Identifier: LGPL-2.1-or-later

# Installs the "Tessaline" and "TessalineDevel" components of a build tree into a fresh prefix,
# checks what was installed, then configures, builds and runs the outside project in consumer/
# against it, once through find_package and, where pkg-config exists, once through Tessaline.pc.
foreach(variable IN ITEMS BUILD_DIR WORK_DIR CONSUMER_DIR GENERATOR CXX_COMPILER LIBDIR
                          INCLUDEDIR LIBRARY_FILES)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "${variable} is not set")
    endif()
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/run.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
set(config_args)
if(CONFIG)
    set(config_args --config ${CONFIG})
endif()

foreach(component IN ITEMS Tessaline TessalineDevel)
    run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} --component ${component}
        ${config_args})
endforeach()

# Exactly the development files: nothing of the program, the tests or the Designer plugin.
set(expected
    ${INCLUDEDIR}/Tessaline/GaugeWidget
    ${INCLUDEDIR}/Tessaline/StatusLamp
    ${INCLUDEDIR}/Tessaline/ThermometerWidget
    ${INCLUDEDIR}/Tessaline/ValueWidget
    ${INCLUDEDIR}/Tessaline/gaugewidget.h
    ${INCLUDEDIR}/Tessaline/statuslamp.h
    ${INCLUDEDIR}/Tessaline/tessaline_export.h
    ${INCLUDEDIR}/Tessaline/tessaline_version.h
    ${INCLUDEDIR}/Tessaline/thermometerwidget.h
    ${INCLUDEDIR}/Tessaline/valuewidget.h
    ${LIBDIR}/cmake/Tessaline/TessalineConfig.cmake
    ${LIBDIR}/cmake/Tessaline/TessalineConfigVersion.cmake
    ${LIBDIR}/cmake/Tessaline/TessalineTargets.cmake
    ${LIBDIR}/pkgconfig/Tessaline.pc
)
foreach(file IN LISTS LIBRARY_FILES)
    list(APPEND expected ${LIBDIR}/${file})
endforeach()
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE ${prefix} ${prefix}/*)
list(FILTER installed EXCLUDE REGEX "^${LIBDIR}/cmake/Tessaline/TessalineTargets-[a-z]+\\.cmake$")
# A build that also makes Debian packages adds each package's copyright, changelog, lintian
# overrides and doc-base entry.
list(FILTER installed EXCLUDE REGEX "^share/doc/libtessaline[^/]*/(copyright|changelog\\.gz)$")
list(FILTER installed EXCLUDE REGEX "^share/lintian/overrides/libtessaline[^/]*$")
list(FILTER installed EXCLUDE REGEX "^share/doc-base/libtessaline[^/]*$")
# The API documentation where it is built: the Qt help file and the pages, counted.
if(DOCDIR)
    list(APPEND expected ${DOCDIR}/tessaline.qch)
    set(pages ${installed})
    list(FILTER pages INCLUDE REGEX "^${DOCDIR}/html/")
    list(FILTER installed EXCLUDE REGEX "^${DOCDIR}/html/")
    list(LENGTH pages count)
    if(count LESS 20 OR NOT "${DOCDIR}/html/index.html" IN_LIST pages)
        message(FATAL_ERROR "the API documentation is missing: ${pages}")
    endif()
endif()
list(REMOVE_DUPLICATES expected)
list(SORT expected)
list(SORT installed)
if(NOT installed STREQUAL expected)
    string(REPLACE ";" "\n  " installed "${installed}")
    string(REPLACE ";" "\n  " expected "${expected}")
    message(FATAL_ERROR "installed:\n  ${installed}\nexpected:\n  ${expected}")
endif()

set(build ${WORK_DIR}/build)
set(configure_args -S ${CONSUMER_DIR} -B ${build} -G ${GENERATOR}
    -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
    -DCMAKE_PREFIX_PATH=${prefix}
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)
if(GENERATOR_PLATFORM)
    list(APPEND configure_args -A ${GENERATOR_PLATFORM})
endif()
if(GENERATOR_TOOLSET)
    list(APPEND configure_args -T ${GENERATOR_TOOLSET})
endif()
if(MAKE_PROGRAM)
    list(APPEND configure_args -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM})
endif()
if(QT5_DIR)
    list(APPEND configure_args -DQt5_DIR=${QT5_DIR})
endif()
if(CONFIG)
    list(APPEND configure_args -DCMAKE_BUILD_TYPE=${CONFIG})
endif()
find_program(pkg_config NAMES pkg-config pkgconf)
if(pkg_config)
    list(APPEND configure_args -DCONSUMER_PKGCONFIG=ON -DPKG_CONFIG_EXECUTABLE=${pkg_config})
endif()

run(${CMAKE_COMMAND} ${configure_args})
file(STRINGS ${build}/CMakeCache.txt found REGEX "^Tessaline_DIR:")
if(NOT found STREQUAL "Tessaline_DIR:PATH=${prefix}/${LIBDIR}/cmake/Tessaline")
    message(FATAL_ERROR "the package was not taken from the prefix: ${found}")
endif()
run(${CMAKE_COMMAND} --build ${build} ${config_args})

set(programs consumer)
if(pkg_config)
    list(APPEND programs consumer_pkgconfig)
endif()
foreach(program IN LISTS programs)
    set(path ${build}/${program})
    if(CONFIG AND EXISTS ${build}/${CONFIG}/${program})
        set(path ${build}/${CONFIG}/${program})
    endif()
    run(${path})
    message(STATUS "${program}: ${output}")
endforeach()

file(REMOVE_RECURSE ${WORK_DIR})
