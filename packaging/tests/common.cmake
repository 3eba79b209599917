# SPDX-FileCopyrightText: 2026 Corvanti
# SPDX-License-Identifier: GPL-3.0-or-later

# Shared by the packaging checks: run a command or fail with its output, and configure a source
# tree into a temporary build folder with the compiler and Qt of the calling build.
include(${CMAKE_CURRENT_LIST_DIR}/../../library/tests/run.cmake)

function(configure source build)
    set(args -S ${source} -B ${build} -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
        -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)
    foreach(pair IN ITEMS MAKE_PROGRAM:CMAKE_MAKE_PROGRAM CXX_LAUNCHER:CMAKE_CXX_COMPILER_LAUNCHER
                          QT5_DIR:Qt5_DIR)
        string(REPLACE ":" ";" pair ${pair})
        list(GET pair 0 from)
        list(GET pair 1 to)
        if(${from})
            list(APPEND args -D${to}=${${from}})
        endif()
    endforeach()
    run(${CMAKE_COMMAND} ${args} ${ARGN})
endfunction()

include(ProcessorCount)
ProcessorCount(jobs)
if(jobs EQUAL 0)
    set(jobs 2)
endif()
