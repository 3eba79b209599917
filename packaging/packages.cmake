# SPDX-FileCopyrightText: 2026 Corvanti
# SPDX-License-Identifier: GPL-3.0-or-later

# The package descriptions, one per install component: read by debian.cmake for cpack and by the
# package test, which compares each package's Description field with them.
set(MARROWFIELD_DESCRIPTION_MARROWFIELD
"classroom file distribution and verified homework collection
Marrowfield hands out material and collects homework on a trusted local
network. One window holds a teacher tab and a student tab: the teacher
publishes the files of a folder under a task and stores every submission with
its receipt; students download the files and hand in their work, which counts
as handed in only when the teacher's side has verified and stored the whole
file and the student's side has checked the receipt.
.
The package also holds marrowfield-cli, the same teacher server and student
client for terminals, scripts and lab servers. All texts are in Chinese.")
set(MARROWFIELD_DESCRIPTION_TESSALINE
"painted instrument widgets for Qt 5 - shared library
Tessaline is a small library of painted Qt 5 widgets: a value holder with a
range and a unit, a vertical thermometer, a round gauge and a status lamp. They
take part in Qt's meta-object system (signals, slots and properties) and tell
screen readers their value and state.
.
This package contains the shared library.")
set(MARROWFIELD_DESCRIPTION_TESSALINEDEVEL
"painted instrument widgets for Qt 5 - development files
Tessaline is a small library of painted Qt 5 widgets: a value holder with a
range and a unit, a vertical thermometer, a round gauge and a status lamp.
.
This package contains the headers, the CMake package (find_package(Tessaline))
and the pkg-config file.")
set(MARROWFIELD_DESCRIPTION_TESSALINEDESIGNER
"painted instrument widgets for Qt 5 - Qt Designer plugin
Tessaline is a small library of painted Qt 5 widgets: a value holder with a
range and a unit, a vertical thermometer, a round gauge and a status lamp.
.
This package contains the Qt Designer plugin, which adds the four widgets to
Designer's widget box in the group \"Tessaline\".")
