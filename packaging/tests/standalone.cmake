# SPDX-FileCopyrightText: 2026 Corvanti
# SPDX-License-Identifier: GPL-3.0-or-later

# Tessaline on its own: library/ configures without the rest of the tree, builds, passes its
# tests and installs into a prefix of its own.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
set(build ${WORK_DIR}/build)
set(prefix ${WORK_DIR}/prefix)
configure(${SOURCE_DIR}/library ${build} -DTESSALINE_WERROR=ON -DCMAKE_INSTALL_PREFIX=${prefix})

file(STRINGS ${build}/CMakeCache.txt project REGEX "^CMAKE_PROJECT_NAME:")
if(NOT project STREQUAL "CMAKE_PROJECT_NAME:STATIC=Tessaline")
    message(FATAL_ERROR "not configured as a project of its own: ${project}")
endif()
file(STRINGS ${build}/CMakeCache.txt stray REGEX "^MARROWFIELD_")
if(stray)
    message(FATAL_ERROR "the library reads options of the program: ${stray}")
endif()

run(${CMAKE_COMMAND} --build ${build} -j${jobs})
# The consumer test is the main build's; here every other library test runs.
run(${CMAKE_CTEST_COMMAND} --test-dir ${build} --output-on-failure -j2 -E tessaline_packaging)
message(STATUS "${output}")
run(${CMAKE_COMMAND} --install ${build})

file(STRINGS ${build}/CMakeCache.txt libdir REGEX "^CMAKE_INSTALL_LIBDIR:")
string(REGEX REPLACE "^[^=]*=" "" libdir "${libdir}")
foreach(file IN ITEMS include/Tessaline/valuewidget.h ${libdir}/libTessaline.so.1
                      ${libdir}/cmake/Tessaline/TessalineConfig.cmake ${libdir}/pkgconfig/Tessaline.pc)
    if(NOT EXISTS ${prefix}/${file})
        message(FATAL_ERROR "not installed: ${file}")
    endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
