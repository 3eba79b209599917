# SPDX-FileCopyrightText: 2026 Corvanti
# SPDX-License-Identifier: GPL-3.0-or-later

# The project's warning flags, written once. The project's own targets take them through
# marrowfield_warnings() rather than from their directory, so that anything else built inside
# this tree keeps its own flags. Used by the main build and by bench/ and fuzz/ on their own.
include_guard(GLOBAL)

option(MARROWFIELD_WERROR "Treat compiler warnings as errors" OFF)

function(marrowfield_warnings)
    foreach(target IN LISTS ARGN)
        target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic
            $<$<BOOL:${MARROWFIELD_WERROR}>:-Werror>)
    endforeach()
endfunction()

# Every compiled target defined in DIRECTORY and below it, for a subproject whose own lists
# are left as they are.
function(marrowfield_warnings_in_directory directory)
    get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
            marrowfield_warnings(${target})
        endif()
    endforeach()
    get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
    foreach(subdirectory IN LISTS subdirectories)
        marrowfield_warnings_in_directory(${subdirectory})
    endforeach()
endfunction()
