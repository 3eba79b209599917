#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Corvanti
# SPDX-License-Identifier: GPL-3.0-or-later

# Builds the benchmarks in Release and runs them all; each prints its table and adds its figures
# to bench/results/latest.json.
#
#   bench/run.sh [--quick] [decoder|records|transfer|classroom|window|class|collect|smallframes|netclass|marking ...]
#
# --quick runs smaller and fewer cases (a check that everything works, not figures to quote).
# The build folder is $MARROWFIELD_BENCH_BUILD (default: build-bench in the repository); the
# transfer, classroom, class and collect benchmarks write their files below
# $MARROWFIELD_BENCH_WORK (default: the system's temporary folder), which must be on the local
# disk. They need nc from netcat-openbsd, openssl (its dgst command, for the hashing baseline),
# sha256sum and cp. netclass runs the class inside private network namespaces that it makes
# (gigabit and 10 Mbit, shaped with tbf): it needs root, ip and tc from iproute2.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
repo="$(dirname "$here")"
build="${MARROWFIELD_BENCH_BUILD:-$repo/build-bench}"

quick=()
names=()
for argument in "$@"; do
    case "$argument" in
    --quick) quick=(--quick) ;;
    decoder | records | transfer | classroom | window | class | collect | smallframes | netclass | marking)
        names+=("$argument")
        ;;
    *)
        echo "usage: bench/run.sh [--quick] [decoder|records|transfer|classroom|window|class|collect|smallframes|netclass|marking ...]" >&2
        exit 2
        ;;
    esac
done
[[ ${#names[@]} -eq 0 ]] && names=(decoder records transfer classroom window class collect smallframes netclass marking)

command -v nc >/dev/null || { echo "nc is missing: apt-get install netcat-openbsd" >&2; exit 1; }
command -v openssl >/dev/null || { echo "openssl is missing: apt-get install openssl" >&2; exit 1; }
if [[ " ${names[*]} " == *" netclass "* ]]; then
    command -v tc >/dev/null || { echo "tc is missing: apt-get install iproute2" >&2; exit 1; }
    [[ $(id -u) -eq 0 ]] || { echo "netclass makes network namespaces: run as root" >&2; exit 1; }
fi
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${names[@]/#/bench_}"
mkdir -p "$here/results"
for name in "${names[@]}"; do
    "$build/bench_$name" "${quick[@]}"
done
# The figures as a document, each beside its same-run baseline.
python3 "$here/report.py"
