#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 Corvanti
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes docs/benchmarks.md from bench/results/latest.json: one table per benchmark, each figure
beside the baseline measured in the same run. bench/run.sh calls it after the benchmarks.

    bench/report.py [RESULTS_JSON] [OUTPUT_MD]
"""
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def num(value, digits=3):
    if isinstance(value, bool) or value is None:
        return str(value)
    if isinstance(value, int):
        return f"{value:,}"
    if isinstance(value, float):
        if abs(value) >= 100:
            return f"{value:,.1f}"
        return f"{value:.{digits}f}".rstrip("0").rstrip(".") if value else "0"
    return str(value)


def table(header, rows):
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    lines += ["| " + " | ".join(num(c) if not isinstance(c, str) else c for c in row) + " |"
              for row in rows]
    return "\n".join(lines)


def transfer(r):
    rows = []
    for size in sorted((k for k in r if k.endswith("MiB")), key=lambda k: int(k[:-3])):
        x = r[size]
        rows.append([f"{size[:-3]} MiB ({x['runs']} runs)", x["putSeconds"], x["getSeconds"],
                     x["netcatSeconds"], x["durableNetcatSeconds"], x["hashingNetcatSeconds"],
                     x["putToDurable"], x["getToDurable"]])
    return ("`marrowfield-cli put`/`get` against `serve` on loopback, whole processes, medians. "
            "Baselines: a plain `nc` copy, the same piped into `dd conv=fsync` (durable), and "
            "with `openssl dgst -sha256` on both ends (hashing).\n\n" +
            table(["size", "put s", "get s", "`nc` s", "durable `nc` s", "hashing `nc` s",
                   "put/durable", "get/durable"], rows))


def decoder(r):
    rows = []
    for name in ("data, in place", "control, in place", "data, feed", "control, feed"):
        if name in r:
            x = r[name]
            rows.append([name, x["decodeMBps"], x["memcpyMBps"], x["ratio"]])
    return (f"`Wire::Decoder` over {num(r.get('chunkBytes', 0))}-byte chunks, medians of "
            f"{r.get('runs', '?')} runs; baseline `memcpy` of the same bytes.\n\n" +
            table(["frames", "MB/s", "`memcpy` MB/s", "ratio"], rows))


def records(r):
    rows = []
    for n in sorted((k for k in r if k.isdigit()), key=int):
        x = r[n]
        rows.append([f"{int(n):,} submissions", x["recordsSeconds"] * 1000,
                     x["walkSeconds"] * 1000, x["ratio"], x["firstCallSeconds"] * 1000])
    return ("`RecordReader::records` per call after the first; baseline a bare walk of the "
            "same folders reading every receipt.\n\n" +
            table(["inbox", "ms", "bare walk ms", "ratio", "first call ms"], rows))


def classroom(r):
    return (f"{r['students']} students × {r['fileBytes'] // 2**20} MiB at once, "
            f"{len(r.get('waves', []))} waves, medians; baseline {r['students']} plain `nc` "
            "copies at once.\n\n" +
            table(["figure", "value", "baseline"], [
                ["aggregate MB/s", r["aggregateMBps"], r["netcatMBps"]],
                ["ratio to the plain copies", r["ratio"], ""],
                ["teacher's timer delay, median of waves ms", r["medianMaxTimerDelayMs"], ""],
                ["teacher's timer delay, worst ms", r["worstTimerDelayMs"], ""],
                ["event loop's most CPU between two ticks ms", r["worstCpuBetweenTicksMs"], ""],
                ["teacher's peak memory MiB", r["peakRssMiB"], r["idleRssMiB"]],
            ]))


def window(r):
    return (f"`MainWindow` offscreen against `marrowfield-cli serve`, {r['mebibytes']} MiB, "
            f"medians of {r['runs']} runs; baseline the CLI. Then {r['storedSubmissions']:,} "
            f"stored submissions and {r['saved']} students at once.\n\n" +
            table(["figure", "window", "baseline"], [
                ["download s (CLI)", r["windowGetSeconds"], r["cliGetSeconds"]],
                ["upload s (CLI)", r["windowPutSeconds"], r["cliPutSeconds"]],
                ["first listing at start s", r["teacherStartSeconds"], ""],
                ["wave s", r["waveSeconds"], ""],
                ["longest timer delay ms", r["maxTimerDelayMs"], ""],
                ["most CPU of the window's thread between ticks ms", r["maxCpuBetweenTicksMs"],
                 ""],
            ]))


def collect(r):
    return (f"{r['submissions']:,} submissions of {r['fileBytes'] // 1024} KiB, "
            f"{r['runs']} rounds, medians; baselines a read-write-fsync copy loop, `cp -r`, and "
            "an idle event loop's timer delay.\n\n" +
            table(["figure", "s", "longest timer delay ms"], [
                ["`Collector` into an empty folder", r["collectSeconds"],
                 r["collectLongestDelayMs"]],
                ["`Collector` again, into a folder of its own", r["againSeconds"],
                 r["againLongestDelayMs"]],
                ["`Collector` cancelled halfway (ms to finished)", r["cancelMs"] / 1000,
                 r["cancelledLongestDelayMs"]],
                ["idle event loop", "", r["idleLongestDelayMs"]],
                ["copy loop with fsync", r["copyLoopSeconds"], ""],
                ["`cp -r`", r["cpSeconds"], ""],
            ]))


def klass(r):
    return (f"{r['students']} student processes (`get`, then `put`) against one teacher; "
            "baselines: every byte at the rate of 16 parallel plain `nc` copies (ideal), and "
            "into `dd conv=fsync` (durable ideal).\n\n" +
            table(["figure", "value", "baseline"], [
                ["students done", f"{r['succeeded']} of {r['students']}", ""],
                ["class s (ideal)", r["classSeconds"], r["idealSeconds"]],
                ["class s (durable ideal)", r["classSeconds"], r["durableIdealSeconds"]],
                ["students turned away at first", r["studentsThatWaited"], ""],
                ["connections in use", r["connectionOccupancy"], ""],
                ["teacher's timer delay ms", r["maxTimerDelayMs"], ""],
                ["teacher's peak memory MiB", r["peakRssMiB"], r["idleRssMiB"]],
                ["CPU s, students + teacher (nc)", r["studentsCpuSeconds"] +
                 r["teacherCpuSeconds"], r["netcatCpuSecondsForClassBytes"]],
            ]))


def netclass(r):
    rows = []
    for name, label in (("gigabit", "gigabit"), ("tenMbit", "10 Mbit")):
        x = r.get(name)
        if not x:
            continue
        rows.append([f"{label}: {x['students']} students, {x['handoutBytes'] // 2**20} MiB out, "
                     f"{x['homeworkBytes'] // 1024} KiB in", f"{x['succeeded']} of {x['students']}",
                     x["classSeconds"], x["linkSeconds"], x["classToLink"],
                     x["longestWaitSeconds"], x["studentsThatRestarted"]])
    return ("Each student and the teacher in a network namespace of its own behind a bridge; the "
            "teacher's port shaped with tbf. Baseline: a plain `nc` copy of the class's bytes "
            "through the same shaped port in the same run (the link's own time).\n\n" +
            table(["class", "done", "class s", "link s", "class/link", "longest wait s",
                   "restarted"], rows))


def smallframes(r):
    return (f"An {r['handInBytes'] // 2**20} MiB hand-in while {r['flooders']} connections send "
            "1-byte data frames; baseline the same hand-in alone.\n\n" +
            table(["figure", "s"], [["hand-in alone", r["aloneSeconds"]],
                                    ["hand-in beside the tiny frames", r["floodedSeconds"]],
                                    ["ratio", r["ratio"]]]))


def marking(r):
    rows = [[label, r[key + "Ms"], r[key + "LongestStallMs"]] for key, label in (
        ("open", "open the lesson: 5,000 records, 1,000 students"),
        ("restate", "deadline on: restate 1,000 students"),
        ("deadlineEdit", "deadline edited"),
        ("rosterImport", "roster imported, file and preview dialogs included"),
        ("rosterImportFromPreview", "roster imported, from its preview on"),
        ("handIn", "a saved hand-in arrives"),
        ("sortSubmissions", "per-submission table sorted (slowest column)"),
        ("sortClass", "class view sorted (slowest column)"),
        ("filterClass", "class view filtered (slowest choice)"),
        ("taskAway", "task changed to one without records"),
        ("taskBack", "task changed back: 5,000 records again"),
    ) if key + "Ms" in r]
    return ("The teacher's window with a full inbox, offscreen, medians of 5 runs: the wall time "
            "until the interaction has settled, and the longest stall of the window's thread "
            "within it. Baseline: the idle window's longest stall in the same run; for scale, "
            "the same listing and statuses done on one thread.\n\n" +
            table(["interaction", "wall ms", "longest stall ms"], rows +
                  [["baseline: idle window", "", r["idleLongestStallMs"]],
                   ["for scale: the listing on one thread", r["syncListMs"], ""],
                   ["for scale: the statuses on one thread", r["syncStatesMs"], ""]]))


def generic(r):
    rows = [[k, v] for k, v in sorted(r.items())
            if k not in ("date", "machine") and not isinstance(v, (dict, list))]
    return table(["figure", "value"], rows)


KNOWN = {"transfer": transfer, "decoder": decoder, "records": records, "classroom": classroom,
         "window": window, "collect": collect, "class": klass, "netClass": netclass,
         "smallFrames": smallframes, "marking": marking}


def main():
    source = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "results", "latest.json")
    target = sys.argv[2] if len(sys.argv) > 2 else os.path.join(HERE, "..", "docs",
                                                                 "benchmarks.md")
    with open(source, encoding="utf-8") as f:
        results = json.load(f)
    out = ["<!-- SPDX-FileCopyrightText: 2026 Corvanti -->",
           "<!-- SPDX-License-Identifier: CC-BY-4.0 -->",
           "<!-- Generated by bench/report.py from bench/results/latest.json; do not edit. -->",
           "", "# Benchmarks", "",
           "The figures of the last `bash bench/run.sh`, each beside a baseline measured in the "
           "same run on the same machine. Compare a figure with its own row's baseline: the "
           "machine's speed varies between runs.", ""]
    for name in sorted(results):
        r = results[name]
        m = r.get("machine", {})
        out += [f"## {name}", "",
                f"Run {r.get('date', '?')} on {m.get('cores', '?')} cores of "
                f"{m.get('cpu', '?')}, {m.get('system', '?')}, Qt {m.get('qt', '?')}.", ""]
        try:
            out.append(KNOWN.get(name, generic)(r))
        except (KeyError, TypeError, ZeroDivisionError):
            out.append(generic(r))
        out.append("")
    with open(target, "w", encoding="utf-8") as f:
        f.write("\n".join(out))


if __name__ == "__main__":
    main()
