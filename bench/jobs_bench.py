#!/usr/bin/env python3
"""Whole-job benchmarks of qerith-cli, each against an anchor measured in the same run.

Every figure is the median of several runs; every goal is printed as a ratio, so that the
result does not depend on how fast this machine happens to be today."""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

PASSWORD = b"30516948"


def run(command, **kwargs):
    subprocess.run(command, check=True, **kwargs)


def timed(command, setup=None, repeat=5, shell=False):
    """Median wall time of a command, `setup` run (untimed) before each repetition."""
    times = []
    for _ in range(repeat):
        if setup:
            setup()
        start = time.perf_counter()
        subprocess.run(command, check=True, shell=shell, stdout=subprocess.DEVNULL)
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def peak_rss_kib(command):
    """Peak resident memory of the command's own process, in KiB. GNU time measures it: a
    process started from here would count this interpreter's memory, which it shares until
    it replaces itself with the command."""
    result = subprocess.run(["/usr/bin/time", "-f", "%M"] + command, check=True, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True)
    return int(result.stderr.strip().splitlines()[-1])


def write_random(path, size):
    with open(path, "wb") as out:
        remaining = size
        block = os.urandom(1 << 20)
        while remaining > 0:
            piece = min(remaining, len(block))
            out.write(block[:piece])
            remaining -= piece


def report(name, value, anchor, goal, lower_is_better=True):
    ratio = value / anchor
    met = ratio <= goal if lower_is_better else ratio >= goal
    print(f"{name:58s} {value:8.3f} s  anchor {anchor:8.3f} s  ratio {ratio:6.2f}  goal {'<=' if lower_is_better else '>='} {goal}  {'met' if met else 'NOT MET'}")
    return met


def large_file(cli, env, work, size):
    source = os.path.join(work, "large.bin")
    write_random(source, size)
    subprocess.run(["cat", source], stdout=subprocess.DEVNULL, check=True)  # warm the page cache
    dlx = source + ".dlx"

    def clear_output():
        if os.path.exists(dlx):
            os.remove(dlx)

    md5sum = timed(["md5sum", source])
    pipeline = timed(f"openssl enc -rc4 -K {PASSWORD.hex()} -provider legacy -provider default -in '{source}' "
                     f"2>/dev/null | tee '{work}/openssl.out' | md5sum", shell=True)
    encrypt = timed([cli, "-q", source], setup=clear_output)
    os.rename(source, source + ".kept")
    decrypt = timed([cli, "-q", dlx], setup=lambda: os.path.exists(source) and os.remove(source))
    os.remove(source + ".kept")
    single = timed(["taskset", "-c", "0", cli, "-q", dlx], setup=lambda: os.path.exists(source) and os.remove(source))
    size_text = f"{size >> 20} MiB"
    print(f"-- one file of {size_text}, page cache warm, output written and made durable")
    ok = report(f"encrypt vs md5sum alone", encrypt, md5sum, 0.9)
    ok &= report(f"decrypt vs md5sum alone", decrypt, md5sum, 0.9)
    ok &= report(f"openssl rc4 | tee | md5sum vs encrypt (speed-up)", pipeline, encrypt, 2.0, False)
    ok &= report(f"openssl rc4 | tee | md5sum vs decrypt (speed-up)", pipeline, decrypt, 2.0, False)
    ok &= report(f"openssl pipeline vs decrypt on one core (speed-up)", pipeline, single, 1.0, False)
    for path in (source, dlx, os.path.join(work, "openssl.out")):
        if os.path.exists(path):
            os.remove(path)
    return ok


def memory(cli, work, size):
    source = os.path.join(work, "huge.bin")
    write_random(source, size)
    peak = peak_rss_kib([cli, "-q", source])
    os.remove(source)
    os.remove(source + ".dlx")
    met = peak < 16 * 1024
    print(f"-- memory: converting {size >> 20} MiB peaks at {peak / 1024:.1f} MiB resident (goal < 16 MiB) "
          f"{'met' if met else 'NOT MET'}")
    return met


def make_tree(root, folders, files, size):
    for d in range(folders):
        folder = os.path.join(root, f"d{d}")
        os.makedirs(folder)
        for f in range(files):
            with open(os.path.join(folder, f"f{f}.bin"), "wb") as out:
                out.write(os.urandom(size))


def small_files(cli, work, folders, files):
    tree = os.path.join(work, "tree")
    make_tree(tree, folders, files, 4096)
    copy = os.path.join(work, "copy")
    target = os.path.join(work, "target")

    def fresh_target():
        shutil.rmtree(target, ignore_errors=True)
        run(["cp", "-r", tree, target])
        run(["sync"])

    def no_copy():
        shutil.rmtree(copy, ignore_errors=True)
        run(["sync"])

    anchor = timed(f"cp -r '{tree}' '{copy}' && sync && rm -r '{copy}'", setup=no_copy, shell=True)
    job = timed([cli, "-q", "-d", target], setup=fresh_target)
    print(f"-- {folders * files} files of 4 KiB in {folders} folders, delete-source, every output and record durable")
    ok = report("qerith-cli -d vs cp -r + sync + rm -r", job, anchor, 2.0)
    shutil.rmtree(tree)
    shutil.rmtree(target, ignore_errors=True)
    return ok


def lookups(cli, env_home, work, counts):
    results = {}
    for count in counts:
        tree = os.path.join(work, f"lookup{count}")
        make_tree(tree, max(1, count // 100), min(count, 100), 64)
        log_folder = os.path.join(env_home, "Documents/tovrel/soft/Fendari")
        shutil.rmtree(log_folder, ignore_errors=True)
        run([cli, "-q", "-d", tree])  # encrypt: the log now holds `count` records
        start = time.perf_counter()
        run([cli, "-q", "-d", tree])  # decrypt every file against that log
        results[count] = time.perf_counter() - start
        shutil.rmtree(tree)
    small, large = counts
    print(f"-- decrypting N files against a log of N records")
    return report(f"N = {large} vs N = {small} (linear would be {large // small}x)", results[large], results[small], 12.0)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--quick", action="store_true", help="smaller inputs, for a first look")
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="qerith-bench-", dir=os.environ.get("QERITH_BENCH_DIR", "/var/tmp"))
    home = os.path.join(work, "home")
    os.makedirs(home)
    os.environ["HOME"] = home
    try:
        ok = large_file(args.cli, os.environ, work, (256 if args.quick else 1024) << 20)
        ok &= memory(args.cli, work, (512 if args.quick else 4096) << 20)
        ok &= small_files(args.cli, work, 100, 20 if args.quick else 100)
        ok &= lookups(args.cli, home, work, (1000, 10000) if args.quick else (2000, 20000))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("all goals met" if ok else "some goals not met")
    return 0


if __name__ == "__main__":
    sys.exit(main())
