#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Corvanti
# SPDX-License-Identifier: GPL-3.0-or-later

# Where the time of one 256 MiB upload and one 256 MiB download goes, on each side:
# `marrowfield-cli serve` and `marrowfield-cli put` (then `get`) each run under perf (linux-perf)
# with DWARF call graphs, then the share of each side's CPU samples spent below the functions that
# stand for hashing, socket I/O, disk, framing and memory management is printed, with each side's
# wall and CPU time; wall minus CPU is time spent waiting in the event loop (for the socket, the
# other side or the disk) or for a core. Recording DWARF stacks slows both sides, so read the
# shares, not the times; the server's wall time runs from its own start. The hashing rows name
# both the current hash and the toolkit's, so that an older build can be profiled the same way
# (MARROWFIELD_BENCH_BUILD pointing at its bench build).
#
#   bench/profile.sh [MiB]        default 256; run bench/run.sh once first (it builds the CLI)
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
repo="$(dirname "$here")"
build="${MARROWFIELD_BENCH_BUILD:-$repo/build-bench}"
cli="$build/cli/marrowfield-cli"
mebibytes="${1:-256}"
work="$(mktemp -d "${MARROWFIELD_BENCH_WORK:-/tmp}/marrowfield-profile-XXXXXX")"
server=
recorder=
# A run that stops half-way leaves no server behind.
cleanup() {
    if [[ -n "$server" ]]; then kill -INT "$server" 2>/dev/null || true; fi
    if [[ -n "$recorder" ]]; then wait "$recorder" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/share"
head -c "$((mebibytes << 20))" /dev/urandom >"$work/homework.bin"

record=(perf record -q -F 499 --call-graph dwarf,16384)
mkdir -p "$work/downloads"

# One transfer with both sides under perf: the server's profile is $direction-serve.data, the
# student's $direction.data, their times $direction-serve.time and $direction.time.
profile() {
    local direction="$1"
    "${record[@]}" -o "$work/$direction-serve.data" -- "$cli" serve --share "$work/share" \
        --inbox "$work/inbox" --task PROFILE --title 剖析 --port 0 >"$work/serve.log" &
    recorder=$!
    port=
    for _ in $(seq 100); do
        port="$(grep -o '端口[0-9]*' "$work/serve.log" | grep -o '[0-9]*' || true)"
        [[ -n "$port" ]] && break
        sleep 0.1
    done
    [[ -n "$port" ]] || { echo "marrowfield-cli serve did not start" >&2; kill "$recorder"; exit 1; }
    server="$(pgrep -P "$recorder")"

    TIMEFORMAT='%R %U %S'
    if [[ "$direction" == put ]]; then
        { time "${record[@]}" -o "$work/put.data" -- "$cli" put --port "$port" --student P1 \
            --name 剖析 "$work/homework.bin" >/dev/null; } 2>"$work/put.time"
    else
        { time "${record[@]}" -o "$work/get.data" -- "$cli" get --port "$port" \
            --file published.bin --to "$work/downloads" >/dev/null; } 2>"$work/get.time"
    fi

    # The server's times from /proc, taken before it is stopped: wall since its start, user,
    # system.
    local ticks uptime stat
    ticks="$(getconf CLK_TCK)"
    read -r -a stat <"/proc/$server/stat"
    uptime="$(cut -d' ' -f1 /proc/uptime)"
    awk -v up="$uptime" -v start="${stat[21]}" -v user="${stat[13]}" -v sys="${stat[14]}" \
        -v hz="$ticks" 'BEGIN { printf "%.2f %.2f %.2f\n", up - start / hz, user / hz, sys / hz }' \
        >"$work/$direction-serve.time"
    kill -INT "$server"
    wait "$recorder" || true
    server=
    recorder=
}
cp "$work/homework.bin" "$work/share/published.bin"
profile put
profile get

# Inclusive share of the CPU samples below each function (perf report --children).
share() {
    perf report -i "$1" --children --stdio -g none --sort sym 2>/dev/null |
        awk -v sym="$2" '$0 !~ /^#/ && index($0, "] " sym) && !found { gsub("%", "", $1); found = $1 }
                         END { print found ? found : "0.00" }'
}

report() {
    local side="$1" data="$2" times
    read -r -a times < <(tail -n 1 "$work/$side.time")
    awk -v side="$side" -v wall="${times[0]}" -v user="${times[1]}" -v sys="${times[2]}" \
        'BEGIN { printf "\n%s: wall %.2f s, CPU %.2f s (user %.2f, system %.2f), waiting %.2f s\n",
                 side, wall, user + sys, user, sys, wall - user - sys }'
    shift 2
    while [[ $# -gt 0 ]]; do
        printf '  %-34s %6s %%  (%s)\n' "$1" "$(share "$work/$data" "$2")" "$2"
        shift 2
    done
}

sending=("hashing (SHA-256)" "EVP_DigestUpdate"
    "hashing (SHA-256, Qt's own)" "QCryptographicHash::addData"
    "reading the file" "QFileDevice::readData"
    "framing and queuing blocks" "Channel::sendBytes"
    "socket send (kernel)" "tcp_sendmsg"
    "page faults" "asm_exc_page_fault"
    "heap growth and trimming" "__do_sys_brk")
receiving=("hashing (SHA-256)" "EVP_DigestUpdate"
    "hashing (SHA-256, Qt's own)" "QCryptographicHash::addData"
    "socket receive (kernel)" "tcp_recvmsg"
    "frame decoding and delivery" "Channel::read"
    "writing the file (kernel)" "ext4_buffered_write_iter"
    "syncing the file" "ext4_sync_file"
    "page faults" "asm_exc_page_fault"
    "heap growth and trimming" "__do_sys_brk")
echo "Profile of one ${mebibytes} MiB upload and one download over loopback (shares of each side's CPU samples)"
echo
echo "Upload (put): the student sends, the teacher receives"
report put put.data "${sending[@]}"
report put-serve put-serve.data "${receiving[@]}"
echo
echo "Download (get): the teacher sends, the student receives"
report get-serve get-serve.data "${sending[@]}"
report get get.data "${receiving[@]}"
