#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Corvanti
# SPDX-License-Identifier: GPL-3.0-or-later

# Builds the fuzz targets with clang and libFuzzer (AddressSanitizer, UndefinedBehaviorSanitizer)
# and runs each for a bounded time.
#
#   fuzz/run.sh SECONDS [TARGET...]    build, then run every target (or the named ones)
#   fuzz/run.sh --no-build SECONDS ... run without building first
#   fuzz/run.sh build                  build only
#
# Targets: decoder fields client server announce. The build folder is $MARROWFIELD_FUZZ_BUILD
# (default: build-fuzz in the repository). Inputs that libFuzzer finds interesting go to
# <build>/corpus/TARGET, findings to <build>/findings; the committed seeds in fuzz/corpus stay
# as they are.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
repo="$(dirname "$here")"
build="${MARROWFIELD_FUZZ_BUILD:-$repo/build-fuzz}"
cxx="${MARROWFIELD_FUZZ_CXX:-clang++-14}"
all=(decoder fields client server announce)

build_targets() {
    cmake -S "$here" -B "$build" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=None >/dev/null
    cmake --build "$build" -j"$(nproc)" --target "${all[@]/#/fuzz_}"
}

# Long enough for the largest frame split over several chunks, short enough to keep the
# socket targets quick.
max_len() {
    case "$1" in
    decoder) echo 200000 ;;
    fields) echo 4096 ;;
    announce) echo 4096 ;;
    *) echo 20000 ;;
    esac
}

run_target() {
    local target="$1" seconds="$2"
    local corpus="$build/corpus/$target" findings="$build/findings/$target"
    mkdir -p "$corpus" "$findings"
    local dict=()
    [[ -f "$here/dict/$target.dict" ]] && dict=(-dict="$here/dict/$target.dict")
    echo "== fuzz_$target for ${seconds}s"
    local log="$build/fuzz_$target.log"
    local status=0
    # AddressSanitizer keeps the stack of every allocation and release. Beyond the second frame
    # its fast unwinder walks through Qt's frames, which keep no frame pointer, and picks up
    # garbage that makes nearly every stack a new one: the store of stacks then grows without
    # end and slows every allocation more and more. Two frames keep it small; replaying a
    # finding without this setting shows whole stacks.
    ASAN_OPTIONS="malloc_context_size=2${ASAN_OPTIONS:+:$ASAN_OPTIONS}" \
        QT_QPA_PLATFORM=offscreen "$build/fuzz_$target" -max_total_time="$seconds" \
        -max_len="$(max_len "$target")" -timeout=25 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$findings/" "${dict[@]}" "$corpus" "$here/corpus/$target" \
        >"$log" 2>&1 || status=$?
    grep -E '^(stat::number_of_executed_units|stat::average_exec_per_sec|stat::new_units_added|stat::peak_rss_mb)' "$log" || true
    if [[ $status -ne 0 ]]; then
        tail -n 60 "$log"
        echo "fuzz_$target failed (exit $status); inputs kept in $findings"
        return 1
    fi
}

if [[ "${1:-}" == build ]]; then
    build_targets
    exit 0
fi
if [[ "${1:-}" == --no-build ]]; then
    shift
else
    build_targets
fi
seconds="${1:?usage: fuzz/run.sh [--no-build] SECONDS [TARGET...]}"
shift
targets=("$@")
[[ ${#targets[@]} -eq 0 ]] && targets=("${all[@]}")

failed=0
for target in "${targets[@]}"; do
    run_target "$target" "$seconds" || failed=1
done
exit $failed
