# SPDX-FileCopyrightText: 2026 Corvanti
# SPDX-License-Identifier: GPL-3.0-or-later

# The installed manual pages as man shows them in an 80-column UTF-8 terminal: no groff warning,
# no line wider than 80 columns (a Chinese character counts two), no option or file name broken;
# and each command's synopsis names the same options, required or optional, as its --help.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)

set(ENV{LC_ALL} C.UTF-8)
set(ENV{MANWIDTH} 80)
foreach(page IN ITEMS marrowfield marrowfield-cli)
    execute_process(COMMAND man --warnings -E UTF-8 -l ${PAGES}/${page}.1.gz
        COMMAND col -b
        RESULT_VARIABLE result OUTPUT_VARIABLE shown ERROR_VARIABLE warnings)
    if(NOT result EQUAL 0 OR NOT warnings STREQUAL "")
        message(FATAL_ERROR "${page}(1) (${result}):\n${warnings}")
    endif()
    file(WRITE ${WORK_DIR}/${page}.txt "${shown}")
    execute_process(COMMAND wc -L ${WORK_DIR}/${page}.txt OUTPUT_VARIABLE width)
    string(REGEX REPLACE " .*" "" width "${width}")
    if(width GREATER 80)
        message(FATAL_ERROR "${page}(1) is ${width} columns wide:\n${shown}")
    endif()
    # A hyphen at a line's end would split a name.
    if(shown MATCHES "[A-Za-z0-9][-‐]\n")
        message(FATAL_ERROR "${page}(1) breaks a name across lines:\n${shown}")
    endif()
endforeach()

# marrowfield-cli: for every command, the options of the synopsis in order, each marked
# required (!) or optional (?), against the usage line of its --help.
file(READ ${SOURCE_DIR}/packaging/marrowfield-cli.1 source)
foreach(command IN ITEMS serve list get put records roster collect)
    run(${CLI} ${command} --help)
    string(REGEX MATCH "^用法：marrowfield-cli ${command}([^\n]*)" usage "${output}")
    set(usage "${CMAKE_MATCH_1}")
    # "[" would hold a CMake list together.
    string(REPLACE "[" "?" usage "${usage}")
    string(REGEX MATCHALL "\\?--[a-z]+|--[a-z]+" found "${usage}")
    set(help_options "")
    foreach(option IN LISTS found)
        if(option MATCHES "^\\?")
            string(SUBSTRING "${option}" 1 -1 option)
            string(APPEND help_options " ${option}?")
        else()
            string(APPEND help_options " ${option}!")
        endif()
    endforeach()
    string(FIND "${source}" "\n.B marrowfield\\-cli ${command}\n" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "the manual has no synopsis of ${command}")
    endif()
    string(SUBSTRING "${source}" ${at} -1 synopsis)
    string(FIND "${synopsis}" "\n.br" end)
    string(SUBSTRING "${synopsis}" 0 ${end} synopsis)
    string(REPLACE "[" "?" synopsis "${synopsis}")
    string(REGEX MATCHALL "\n\\.(RB \\?|B) \\\\-\\\\-[a-z]+" found "${synopsis}")
    set(man_options "")
    foreach(option IN LISTS found)
        string(REGEX REPLACE ".*-([a-z]+)$" "--\\1" name "${option}")
        if(option MATCHES "RB \\?")
            string(APPEND man_options " ${name}?")
        else()
            string(APPEND man_options " ${name}!")
        endif()
    endforeach()
    if(NOT help_options STREQUAL man_options)
        message(FATAL_ERROR "${command}: --help says${help_options}\nthe manual says${man_options}")
    endif()
endforeach()

foreach(program IN ITEMS CLI WINDOW)
    run(${${program}} --version)
    if(NOT output MATCHES "^marrowfield(-cli)? ${VERSION}\n$")
        message(FATAL_ERROR "${${program}} --version printed '${output}'")
    endif()
endforeach()
# The window program has only these two options, and its manual names both.
file(READ ${SOURCE_DIR}/packaging/marrowfield.1 window_source)
run(${WINDOW} --help)
if(NOT output MATCHES "-h, --help" OR NOT output MATCHES "--version"
   OR NOT window_source MATCHES "\\\\-h \\| \\\\-\\\\-help"
   OR NOT window_source MATCHES "\\\\-\\\\-version")
    message(FATAL_ERROR "marrowfield --help printed '${output}'")
endif()
