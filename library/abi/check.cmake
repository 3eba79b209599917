# SPDX-FileCopyrightText: 2026 Corvanti
# SPDX-License-Identifier: LGPL-2.1-or-later

# Compares the library's exported symbols with the recorded list: a symbol that disappeared or
# changed its signature breaks every program built against soname 1 and fails the check; new
# symbols are listed and pass. With -DUPDATE=ON the list is written anew instead.
foreach(variable IN ITEMS NM LIBRARY SYMBOLS)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "${variable} is not set")
    endif()
endforeach()

execute_process(COMMAND ${NM} --dynamic --defined-only --demangle --format=just-symbols
    ${LIBRARY} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE error)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${NM} failed: ${error}")
endif()
# Only the library's own classes are its interface; Qt's inline functions that the compiler
# happened to emit depend on the optimisation level.
string(REPLACE ";" "\\;" output "${output}")
string(REPLACE "\n" ";" exported "${output}")
list(FILTER exported INCLUDE REGEX "Tessaline::")
list(REMOVE_DUPLICATES exported)
list(SORT exported)

if(UPDATE)
    string(REPLACE ";" "\n" text "${exported}")
    file(WRITE ${SYMBOLS} "${text}\n")
    message(STATUS "wrote ${SYMBOLS}")
    return()
endif()

file(STRINGS ${SYMBOLS} recorded)
set(missing ${recorded})
list(REMOVE_ITEM missing ${exported})
set(added ${exported})
list(REMOVE_ITEM added ${recorded})
if(added)
    string(REPLACE ";" "\n  " added "${added}")
    message(STATUS "new exported symbols (record them with the tessaline_abi_update target):\n  ${added}")
endif()
if(missing)
    string(REPLACE ";" "\n  " missing "${missing}")
    message(FATAL_ERROR "exported symbols that disappeared or changed:\n  ${missing}")
endif()
