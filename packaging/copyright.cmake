# SPDX-FileCopyrightText: 2026 Corvanti
# SPDX-License-Identifier: GPL-3.0-or-later

# Writes the Debian copyright file (machine-readable format 1.0) of every package. Its Files
# stanzas sum up the SPDX lines of the tree, the last matching stanza deciding as Debian reads
# them; the copyright_agrees test holds them against every file's own SPDX lines.
# Licences that Debian ships in /usr/share/common-licenses are named there, the others quoted.
set(MARROWFIELD_COPYRIGHT_HOLDER "2026 Corvanti")
set(MARROWFIELD_LICENSING
    "*" GPL-3.0-or-later
    "library/*" LGPL-2.1-or-later
    "*.md docs/* packaging/*.1" CC-BY-4.0
    "packaging/*.metainfo.xml" CC0-1.0)

function(marrowfield_write_copyright output)
    set(text "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n")
    string(APPEND text "Upstream-Name: Marrowfield\n")
    string(APPEND text "Comment: The program and its command line are under GPL-3.0-or-later; the\n"
                       " Tessaline library (libtessaline1, libtessaline-dev and the Qt Designer\n"
                       " plugin) under LGPL-2.1-or-later; documentation and screenshots under\n"
                       " CC-BY-4.0.\n")
    set(licences)
    set(facts ${MARROWFIELD_LICENSING})
    while(facts)
        list(POP_FRONT facts files licence)
        string(APPEND text "\nFiles: ${files}\nCopyright: ${MARROWFIELD_COPYRIGHT_HOLDER}\n"
                           "License: ${licence}\n")
        list(APPEND licences ${licence})
    endwhile()
    set(common_GPL-3.0-or-later GPL-3)
    set(common_LGPL-2.1-or-later LGPL-2.1)
    set(common_CC0-1.0 CC0-1.0)
    foreach(licence IN LISTS licences)
        string(APPEND text "\nLicense: ${licence}\n")
        if(common_${licence})
            string(APPEND text
                " The full text of the licence is in\n"
                " /usr/share/common-licenses/${common_${licence}} on Debian systems.\n")
            continue()
        endif()
        file(READ ${PROJECT_SOURCE_DIR}/LICENSES/${licence}.txt body)
        string(STRIP "${body}" body)
        # One leading space on every line, "." for an empty one, no trailing blanks.
        string(REGEX REPLACE "[ \t]+\n" "\n" body "${body}")
        string(REPLACE "\n" "\n " body "${body}")
        string(REGEX REPLACE "\n \n" "\n .\n" body "${body}")
        string(REGEX REPLACE "\n \n" "\n .\n" body "${body}")
        string(APPEND text " ${body}\n")
    endforeach()
    file(WRITE ${output} "${text}")
endfunction()
