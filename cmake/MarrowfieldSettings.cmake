# SPDX-FileCopyrightText: 2026 Corvanti
# SPDX-License-Identifier: GPL-3.0-or-later

# The language level, Qt's code generators, Qt itself and the warning flags, written once for
# the main build and for the stand-alone bench/ and fuzz/ builds.
include_guard(GLOBAL)

set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_AUTOMOC ON)
set(CMAKE_AUTOUIC ON)
set(CMAKE_AUTORCC ON)

# Without the window (MARROWFIELD_GUI=OFF) only the core and the command line are built, so a
# lab server needs no Qt Widgets.
option(MARROWFIELD_GUI "Build the window program, Tessaline and their tests" ON)
find_package(Qt5 5.15 REQUIRED COMPONENTS Core Network)
if(MARROWFIELD_GUI)
    find_package(Qt5 5.15 REQUIRED COMPONENTS Gui Widgets)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/MarrowfieldWarnings.cmake)
