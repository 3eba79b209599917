#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Corvanti
# SPDX-License-Identifier: GPL-3.0-or-later

# Builds the whole project once more with AddressSanitizer (LeakSanitizer included) and
# UndefinedBehaviorSanitizer, in a folder of its own, and runs every test there.
#
#   fuzz/sanitizers.sh [BUILD_DIR]     default: build-asan in the repository
#
# Any report of either sanitizer makes the test that caused it fail.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
repo="$(dirname "$here")"
build="${1:-$repo/build-asan}"
flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g -O1"

# The fuzz runs and this script itself stay out of the inner suite.
cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=None -DMARROWFIELD_WERROR=ON \
    -DMARROWFIELD_FUZZ_TESTS=OFF -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DCMAKE_MODULE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$build" -j"$(nproc)"

# Projects that a test configures on its own (the library's packaging check) get the same flags.
export CXXFLAGS="$flags" LDFLAGS="-fsanitize=address,undefined"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1"
export LSAN_OPTIONS="suppressions=$here/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
QT_QPA_PLATFORM=offscreen ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
