// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

struct Invocation;

// The commands behind the command line, built only from the core units.
namespace Commands {

// Runs the command the invocation names and returns the program's exit status:
// 0 success, 1 the task or the start failed.
int run(const Invocation& invocation);

} // namespace Commands
