#!/bin/sh
# SPDX-FileCopyrightText: 2026 Corvanti
# SPDX-License-Identifier: GPL-3.0-or-later

# Teachers and students on networks of their own: every machine is a network namespace, every
# classroom a bridge inside a namespace of its own, every address from 198.18.0.0/15. Nothing
# is attached to the machine's own network, so no datagram of these cases leaves it.
# Usage: discovery.sh MARROWFIELD-CLI NETNSPEER [NETNSWINDOW]
set -u
CLI=$1
PEER=$2
WINDOW=${3:-}
PREFIX=mfdisc$$
WORK=$(mktemp -d)
FAILED=0
MADE=""

cleanup() {
    for ns in $MADE; do
        for pid in $(ip netns pids "$ns" 2>/dev/null); do kill -9 "$pid" 2>/dev/null; done
    done
    for ns in $MADE; do ip netns del "$ns" 2>/dev/null; done
    rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

die() {
    echo "FAIL: $*" >&2
    exit 1
}

check() {
    if [ "$1" != 0 ]; then
        echo "FAIL: $2" >&2
        FAILED=1
    else
        echo "PASS: $2"
    fi
}

# A machine: a namespace with its loopback up.
machine() {
    ip netns add "$PREFIX-$1" || die "cannot make network namespace $PREFIX-$1 (root needed)"
    MADE="$MADE $PREFIX-$1"
    ip -n "$PREFIX-$1" link set lo up || die "no loopback in $PREFIX-$1"
}

# A classroom network: a bridge in a namespace of its own.
classroom() {
    machine "$1"
    ip -n "$PREFIX-$1" link add br0 type bridge &&
        ip -n "$PREFIX-$1" link set br0 type bridge mcast_snooping 0 &&
        ip -n "$PREFIX-$1" link set br0 up || die "cannot make bridge in $1"
}

# cable CLASSROOM MACHINE INTERFACE ADDRESS/PREFIX
PORTS=0
cable() {
    PORTS=$((PORTS + 1))
    ip -n "$PREFIX-$1" link add "p$PORTS" type veth peer name "$3" netns "$PREFIX-$2" &&
        ip -n "$PREFIX-$1" link set "p$PORTS" master br0 &&
        ip -n "$PREFIX-$1" link set "p$PORTS" up &&
        ip -n "$PREFIX-$2" addr add "$4" broadcast + dev "$3" &&
        ip -n "$PREFIX-$2" link set "$3" up || die "cannot cable $2 to $1"
    # Up on both ends before anyone looks at the interfaces.
    for _ in $(seq 50); do
        ip -n "$PREFIX-$2" link show dev "$3" | grep -q LOWER_UP && return 0
        sleep 0.1
    done
    die "no carrier on $2's $3"
}

on() {
    where=$1
    shift
    ip netns exec "$PREFIX-$where" env HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" \
        QT_QPA_PLATFORM=offscreen "$@"
}

# The same in the background; $! is then the program itself, and the subshell does not run
# the driver's cleanup when it ends.
on_bg() {
    (
        trap - EXIT INT TERM
        where=$1
        shift
        exec ip netns exec "$PREFIX-$where" env HOME="$WORK/home" \
            XDG_CONFIG_HOME="$WORK/home/.config" QT_QPA_PLATFORM=offscreen "$@"
    ) &
}

mkdir -p "$WORK/share" "$WORK/home" && printf 'hello class\n' >"$WORK/share/notes.txt"

# teach MACHINE NAME [serve options]: starts a teacher and waits for its class code.
teach() {
    where=$1
    name=$2
    shift 2
    on_bg "$where" "$CLI" serve --share "$WORK/share" --inbox "$WORK/inbox-$name" --task "task-$name" \
        --title "课堂 $name" --port 0 --lan "$@" >"$WORK/$name.log" 2>&1
    echo $! >"$WORK/$name.pid"
    for _ in $(seq 50); do
        if grep -q '^教师端已启动' "$WORK/$name.log" &&
            { grep -q '课堂码' "$WORK/$name.log" || [ "$*" = "--no-announce" ]; }; then
            return 0
        fi
        sleep 0.1
    done
    cat "$WORK/$name.log" >&2
    die "teacher $name did not start"
}
port_of() { sed -n 's/^教师端已启动，端口\([0-9]*\)，.*/\1/p' "$WORK/$1.log"; }
code_of() { sed -n 's/^课堂码\([0-9]\{4\}\)；.*/\1/p' "$WORK/$1.log"; }
stop() { kill -TERM "$(cat "$WORK/$1.pid")" 2>/dev/null; wait "$(cat "$WORK/$1.pid")" 2>/dev/null; }

# heard OUTPUT ADDRESS TEACHER: the line discover prints for that teacher is there.
heard() {
    printf '%s\t%s\t%s\ttask-%s\t课堂 %s\n' "$2" "$(port_of "$3")" "$(code_of "$3")" "$3" "$3" |
        grep -qxFf - "$1"
}

echo "== a teacher and three students on one network find each other within 2 s"
classroom room
machine teacher
cable room teacher eth0 198.18.0.1/24
for s in 1 2 3; do
    machine "student$s"
    cable room "student$s" eth0 "198.18.0.1$s/24"
done
teach teacher a
grep -q '正在以下网卡上通告教师端（UDP端口45458）：eth0 198.18.0.1。' "$WORK/a.log"
check $? "the teacher's log names the interface it announces on"
for s in 1 2 3; do
    on_bg "student$s" "$CLI" discover --seconds 2 >"$WORK/s$s.out" 2>"$WORK/s$s.err"
    echo $! >"$WORK/s$s.pid"
done
for s in 1 2 3; do
    wait "$(cat "$WORK/s$s.pid")"
    check $? "student $s: discover exits 0"
    heard "$WORK/s$s.out" 198.18.0.1 a
    check $? "student $s heard teacher a at 198.18.0.1"
    [ "$(wc -l <"$WORK/s$s.out")" = 1 ]
    check $? "student $s lists exactly one teacher"
done

echo "== two teachers on the same network are both listed"
machine teacher2
cable room teacher2 eth0 198.18.0.2/24
teach teacher2 b
on student1 "$CLI" discover --seconds 2 >"$WORK/two.out" 2>"$WORK/two.err"
check $? "discover exits 0"
heard "$WORK/two.out" 198.18.0.1 a && heard "$WORK/two.out" 198.18.0.2 b
check $? "both teachers listed"
[ "$(wc -l <"$WORK/two.out")" = 2 ]
check $? "exactly two teachers"
on student1 "$CLI" discover --seconds 1 --json >"$WORK/json.out"
grep -qxF "{\"address\":\"198.18.0.2\",\"code\":\"$(code_of b)\",\"port\":$(port_of b),\"task\":\"task-b\",\"title\":\"课堂 b\"}" "$WORK/json.out"
check $? "--json writes one object per teacher"

echo "== a copied class code from another address is flagged"
machine forger
cable room forger eth0 198.18.0.66/24
on_bg forger "$PEER" fake "$(code_of a)" "$(port_of a)" 5
FORGER=$!
on student2 "$CLI" discover --seconds 2 >"$WORK/copy.out" 2>"$WORK/copy.err"
grep -qF "课堂码相同，请核对教师屏幕上的地址：198.18.0.1:$(port_of a)" "$WORK/copy.err" &&
    grep -qF "课堂码相同，请核对教师屏幕上的地址：198.18.0.66:$(port_of a)" "$WORK/copy.err"
check $? "both announcers of the code are flagged"
grep -qF "198.18.0.2:" "$WORK/copy.err"
[ $? != 0 ]
check $? "the teacher with its own code is not flagged"
wait $FORGER

echo "== a burst of queries gets a few answers, not one each"
on student2 "$PEER" ask 1000 1 198.18.0.1 >"$WORK/ask.out"
answers=$(sed -n 's/^answers //p' "$WORK/ask.out")
echo "1000 queries from one address, $answers answers"
[ "$answers" -ge 1 ] && [ "$answers" -le 6 ]
check $? "at most 3 answers a second to one address"

echo "== a teacher stops announcing at once when it stops serving"
on_bg student3 "$PEER" raw 3 >"$WORK/raw.out"
RAW=$!
sleep 1.5
before=$(date +%s%3N)
stop b
after=$(date +%s%3N)
wait $RAW
grep -q "	198.18.0.2$" "$WORK/raw.out"
check $? "teacher b was heard while it served"
late=$(awk -F '\t' -v t="$after" '$2 == "198.18.0.2" && $1 > t + 50' "$WORK/raw.out" | wc -l)
[ "$late" = 0 ]
check $? "nothing from teacher b after it stopped (stop took $((after - before)) ms)"

echo "== serve --lan --no-announce stays quiet"
teach teacher2 quiet --no-announce
on student1 "$PEER" raw 2 >"$WORK/quiet.out"
grep -q "	198.18.0.2$" "$WORK/quiet.out"
[ $? != 0 ]
check $? "no datagram from a teacher with --no-announce"
stop quiet
stop a

echo "== a teacher with two interfaces is found on both, with the right address each"
classroom east
classroom west
machine both
cable east both eth0 198.18.1.1/24
cable west both eth1 198.18.2.1/24
machine eastern
cable east eastern eth0 198.18.1.20/24
machine western
cable west western eth0 198.18.2.20/24
teach both c
grep -qF '：eth0 198.18.1.1、eth1 198.18.2.1。' "$WORK/c.log"
check $? "the log names both interfaces"
on_bg eastern "$CLI" discover --seconds 2 >"$WORK/east.out"
EAST=$!
on western "$CLI" discover --seconds 2 >"$WORK/west.out"
wait $EAST
heard "$WORK/east.out" 198.18.1.1 c && [ "$(wc -l <"$WORK/east.out")" = 1 ]
check $? "the east network finds 198.18.1.1 only"
heard "$WORK/west.out" 198.18.2.1 c && [ "$(wc -l <"$WORK/west.out")" = 1 ]
check $? "the west network finds 198.18.2.1 only"
stop c

echo "== a network that drops multicast still finds the teacher by broadcast"
classroom plain
machine lonely
cable plain lonely eth0 198.18.3.1/24
machine listener
cable plain listener eth0 198.18.3.20/24
# The bridge floods broadcasts to the listener's port but no multicast.
ip -n "$PREFIX-plain" link set "p$PORTS" type bridge_slave mcast_flood off ||
    die "cannot drop multicast on the bridge"
on_bg lonely "$PEER" group 3
GROUP=$!
on listener "$CLI" discover --seconds 2 >"$WORK/group.out" 2>/dev/null
check $([ $? = 1 ] && [ ! -s "$WORK/group.out" ] && echo 0 || echo 1) \
    "multicast really is dropped (a group-only announcer is not heard)"
wait $GROUP
teach lonely d
on listener "$CLI" discover --seconds 2 >"$WORK/plain.out"
heard "$WORK/plain.out" 198.18.3.1 d
check $? "the teacher is found through broadcast"
stop d

echo "== 1,000 forged teachers and a 10,000-datagram flood leave the student bounded"
teach teacher e
# Under AddressSanitizer freed memory is held back; the figure must mean the same there.
on_bg student1 env ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=0" \
    "$PEER" watch 4 >"$WORK/watch.out"
WATCH=$!
sleep 0.5
for round in 1 2 3; do
    on forger "$PEER" flood 1000 10000 >/dev/null
done
wait $WATCH
largest=$(sed -n 's/^largest //p' "$WORK/watch.out")
grown=$(sed -n 's/^grown //p' "$WORK/watch.out")
stall=$(sed -n 's/^stall //p' "$WORK/watch.out")
echo "largest list $largest, resident memory grown $grown KiB, longest stall $stall ms"
[ "$largest" -le 64 ] && [ "$largest" -ge 2 ]
check $? "the list stays at most 64 teachers"
# AddressSanitizer's shadow and allocator caches grow by several MiB of their own whatever the
# program keeps; there the list's bound and the leak check speak for the memory, here the figure.
if [ -z "${ASAN_OPTIONS:-}" ]; then
    [ "$grown" -lt 8192 ]
    check $? "resident memory grows by less than 8 MiB"
fi
[ "$stall" -lt 500 ]
check $? "the event loop never stalls for half a second"
on student1 "$CLI" discover --seconds 2 >"$WORK/after.out"
heard "$WORK/after.out" 198.18.0.1 e
check $? "the real teacher is still found after the flood"
stop e

if [ -n "$WINDOW" ]; then
    echo "== the student's whole round in the window, no address typed"
    # Beside the real teacher: another class, and a copy of the real teacher's code.
    teach teacher f
    teach teacher2 g
    on_bg forger "$PEER" fake "$(code_of f)" "$(port_of f)" 10
    FORGER=$!
    on student2 env MARROWFIELD_EXPECTED_CODE="$(code_of f)" \
        MARROWFIELD_EXPECTED_HOST=198.18.0.1 MARROWFIELD_EXPECTED_PORT="$(port_of f)" \
        MARROWFIELD_FORGER=198.18.0.66 MARROWFIELD_OTHER=198.18.0.2 \
        MARROWFIELD_SCREENSHOTS="${MARROWFIELD_SCREENSHOTS:-}" "$WINDOW" studentRound
    check $? "the window's round through 查找教师"
    find "$WORK/inbox-f" -name receipt.json | grep -q .
    check $? "the hand-in reached the teacher's inbox"
    kill "$FORGER" 2>/dev/null
    wait "$FORGER" 2>/dev/null
    stop g
    stop f
    echo "== the teacher's window announces on the LAN and stops at once"
    on teacher env MARROWFIELD_SCREENSHOTS="${MARROWFIELD_SCREENSHOTS:-}" "$WINDOW" teacherAnnounces
    check $? "the window's teacher announces with its class code and stops at once"
    echo "== the teacher's window serving this machine only names the loopback"
    on teacher "$WINDOW" teacherLocalOnly
    check $? "the window serving this machine only names no classroom address and is silent"
fi

exit $FAILED
