# SPDX-FileCopyrightText: 2026 Corvanti
# SPDX-License-Identifier: GPL-3.0-or-later

# Prepares a Chinese manual page for groff: Chinese has no spaces, and groff breaks a line only at
# one, so in text lines a break point (\:) follows every Chinese character and full-width
# punctuation mark, but none comes before a closing mark, which must not begin a line; Chinese
# sentences on consecutive lines join without a space. Option and file names, all ASCII, are
# never broken.
# cmake -DINPUT=page.1 -DOUTPUT=page.1 -P manpage.cmake
file(READ ${INPUT} text)
# Three bytes outside printable ASCII: one character of the CJK and punctuation blocks.
string(REGEX REPLACE "([^\n\t -~][^\n\t -~][^\n\t -~])" "\\1\\\\:" text "${text}")
# None in requests, which hold the synopsis, whose placeholders stay whole, nor in the name line,
# which mandb reads as it is.
set(before "")
while(NOT text STREQUAL before)
    set(before "${text}")
    string(REGEX REPLACE "\n(\\.[^\n]*)\\\\:" "\n\\1" text "${text}")
    string(REGEX REPLACE "(\n\\.SH 名称\n[^\n]*)\\\\:" "\\1" text "${text}")
endwhile()
foreach(mark IN ITEMS "，" "。" "；" "：" "、" "）" "”" "！" "？")
    string(REPLACE "\\:${mark}" "${mark}" text "${text}")
endforeach()
# A text line (not a request) ending in Chinese joins the next one if it begins in Chinese; matches
# cannot overlap, so every other line is done in one pass.
set(before "")
while(NOT text STREQUAL before)
    set(before "${text}")
    string(REGEX REPLACE "\n([^.\n][^\n]*)\\\\:\n([^\n\t -~])" "\n\\1\\\\:\\\\c\n\\2" text
        "${text}")
endwhile()
file(WRITE ${OUTPUT} "${text}")
