# SPDX-FileCopyrightText: 2026 Corvanti
# SPDX-License-Identifier: LGPL-2.1-or-later

# run(COMMAND...): runs a command in a check script, leaves its output in ${output}, and fails the
# check with the command and its output when it does not succeed. The check scripts that include
# it use the policies of the project's minimum CMake (IN_LIST among them).
cmake_policy(VERSION 3.16)

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output
        ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
        string(REPLACE ";" " " command "${ARGN}")
        message(FATAL_ERROR "${command}\nfailed (${result}):\n${output}")
    endif()
    set(output "${output}" PARENT_SCOPE)
endfunction()
