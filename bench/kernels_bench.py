#!/usr/bin/env python3
"""Kernel benchmarks: the cipher's kernels against OpenSSL's on this processor, the build that
users run against the benchmarks' build, and the Windows builds under Wine against Linux.

Each comparison runs both sides in turns, several rounds, and prints the median of the
per-round ratios with their spread, so that a busy machine weighs on both sides alike."""
import argparse
import os
import re
import subprocess
import sys

from bench_report import Goals, processor_name

ROUNDS = 5


def kernel_speeds(command, seconds):
    """{kernel: median MB/s} and the mode the converter takes, from qerith_kernel_speed."""
    out = subprocess.run(command + ["--seconds", str(seconds)], check=True, capture_output=True, text=True).stdout
    speeds, mode = {}, None
    for line in out.splitlines():
        parts = line.split()
        if parts and parts[0] == "mode":
            mode = parts[1]
        elif len(parts) == 3:
            speeds[parts[0]] = float(parts[1])
    return speeds, mode


def openssl_speed(algorithm, seconds):
    """MB/s of `openssl speed -evp` over blocks of the converter's piece size."""
    command = ["openssl", "speed", "-provider", "legacy", "-provider", "default", "-evp", algorithm,
               "-bytes", str(512 << 10), "-seconds", str(max(1, int(seconds)))]
    out = subprocess.run(command, check=True, capture_output=True, text=True).stdout
    value = re.findall(r"([0-9.]+)k\s*$", out.strip().splitlines()[-1])
    return float(value[-1]) * 1000 / 1e6


def paired(first, second, rounds=ROUNDS):
    """Runs first() and second() in turns; returns the per-round results of each."""
    a, b = [], []
    for _ in range(rounds):
        a.append(first())
        b.append(second())
    return a, b


def against_openssl(goals, release, seconds):
    anchors = {"md5": "md5", "rc4": "rc4", "rc4+md5": "rc4-hmac-md5"}
    ours, theirs = paired(lambda: kernel_speeds(release, seconds)[0],
                          lambda: {k: openssl_speed(a, seconds) for k, a in anchors.items()})
    for kernel, algorithm in anchors.items():
        goals.ratio(f"{kernel}: ours vs openssl speed -evp {algorithm} (MB/s)",
                    [o[kernel] for o in ours], [t[kernel] for t in theirs], ">=", 1.0)


def build_users_run(goals, release, linux, seconds):
    benchmarks, users = paired(lambda: kernel_speeds(release, seconds)[0], lambda: kernel_speeds(linux, seconds)[0])
    for kernel in ("md5", "rc4", "rc4+md5"):
        goals.ratio(f"{kernel}: build/linux (scripts/run, cmake --install) vs build/release (MB/s)",
                    [u[kernel] for u in users], [b[kernel] for b in benchmarks], ">=", 0.95)


def windows(goals, release, name, exe, loader, seconds):
    if not os.path.exists(exe):
        goals.note(f"{name}: not built, kernels not measured")
        return
    wine = [loader, exe]
    try:
        kernel_speeds(wine, 0.2)
    except (subprocess.CalledProcessError, FileNotFoundError) as error:
        goals.note(f"{name}: Wine cannot run {os.path.basename(exe)} on this machine ({error}); not measured")
        return
    linux, win = paired(lambda: kernel_speeds(release, seconds)[0], lambda: kernel_speeds(wine, seconds)[0])
    for kernel in ("md5", "rc4", "rc4+md5"):
        goals.ratio(f"{kernel}: {name} under Wine vs Linux (MB/s)",
                    [w[kernel] for w in win], [l[kernel] for l in linux], ">=", 0.9)


def micro_medians(micro_bench, name_filter):
    """(name without "BM_", median seconds) of each benchmark of qerith_micro_bench that matches."""
    import json
    out = subprocess.run([micro_bench, f"--benchmark_filter={name_filter}", "--benchmark_format=json",
                          "--benchmark_repetitions=3", "--benchmark_report_aggregates_only=true"],
                         check=True, capture_output=True, text=True).stdout
    for entry in json.loads(out)["benchmarks"]:
        if entry.get("aggregate_name") != "median":
            continue
        seconds = entry["real_time"] / 1000 if entry["time_unit"] == "ms" else entry["real_time"] / 1e9
        yield entry["run_name"].replace("BM_", ""), seconds


def name_log(goals, micro_bench):
    for what, seconds in micro_medians(micro_bench, "Log"):
        if what == "IndexLog":
            goals.note(f"indexing a log of 1,000,000 records for lookups, once per job: {seconds:.3f} s")
        else:
            goals.limit(f"{what}: a log of 1,000,000 records (seconds)", seconds, "<", 1.0)


def hostile_files(goals, micro_bench):
    """The program's own files made to be slow to read, 4 MiB each (bench/parser_bench.cpp)."""
    for what, seconds in micro_medians(micro_bench, "Hostile"):
        goals.limit(f"{what}: reading 4 MiB made to be slow to read (seconds)", seconds, "<", 0.1)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--release", required=True, help="qerith_kernel_speed of the benchmarks' build")
    parser.add_argument("--linux", help="qerith_kernel_speed of the build users run")
    parser.add_argument("--micro-bench", help="qerith_micro_bench, for the name log's and the readers' figures")
    parser.add_argument("--windows", nargs=2, metavar=("NAME", "EXE"),
                        help="only this Windows build's kernels under Wine against Linux")
    parser.add_argument("--wine", default="wine", help="the loader of the Wine prefix in force")
    parser.add_argument("--seconds", type=float, default=2)
    args = parser.parse_args()
    goals = Goals()
    release = [args.release]
    if args.windows:
        windows(goals, release, args.windows[0], args.windows[1], args.wine, args.seconds)
        return goals.finish()
    print(f"processor: {processor_name()}")
    speeds, mode = kernel_speeds(release, args.seconds)
    print("kernels on one core (median MB/s): " + ", ".join(f"{k} {v:.0f}" for k, v in speeds.items()) +
          f"; a large file here takes the {mode} mode")
    against_openssl(goals, release, args.seconds)
    if args.linux:
        build_users_run(goals, release, [args.linux], args.seconds)
    if args.micro_bench:
        name_log(goals, args.micro_bench)
        hostile_files(goals, args.micro_bench)
    return goals.finish()


if __name__ == "__main__":
    sys.exit(main())
