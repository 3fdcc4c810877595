#!/usr/bin/env python3
"""Whole-job benchmarks of qerith-cli, each against an anchor measured in the same run.

Job and anchor run in turns, several rounds; every goal is printed as the median of the
per-round ratios with their spread, so that the result does not depend on how busy or how
fast this machine happens to be today."""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from bench_report import Goals, processor_name
from kernels_bench import kernel_speeds

PASSWORD = b"30516948"


def run(command, **kwargs):
    subprocess.run(command, check=True, **kwargs)


class Timing:
    def __init__(self, wall, user, system):
        self.wall, self.user, self.system = wall, user, system


def timed(command, shell=False):
    """Wall, user and system time of one run of the command and its children."""
    start = time.perf_counter()
    process = subprocess.Popen(command, shell=shell, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - start
    if status != 0:
        raise subprocess.CalledProcessError(status, command)
    return Timing(wall, usage.ru_utime, usage.ru_stime)


def peak_rss_kib(command):
    """Peak resident memory of the command's own process, in KiB. GNU time measures it: a
    process started from here would count this interpreter's memory, which it shares until
    it replaces itself with the command."""
    result = subprocess.run(["/usr/bin/time", "-f", "%M"] + command, check=True, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True)
    return int(result.stderr.strip().splitlines()[-1])


def write_random(path, size, salt=b""):
    with open(path, "wb") as out:
        remaining = size
        block = os.urandom(1 << 20)
        first = True
        while remaining > 0:
            piece = block[:min(remaining, len(block))]
            if first:
                piece = (salt + piece)[:len(piece)]
                first = False
            out.write(piece)
            remaining -= len(piece)


def warm(path):
    run(["cat", path], stdout=subprocess.DEVNULL)


def kernels_seconds(kernel_speed, size):
    """What the kernels alone need for `size` bytes in memory, in the mode a large file takes: CPU
    time, and the least wall time (the pipeline's two kernels run on two cores side by side)."""
    speeds, mode = kernel_speeds([kernel_speed], 1)
    if mode == "pipeline":
        rc4, md5 = size / (speeds["rc4"] * 1e6), size / (speeds["md5"] * 1e6)
        return rc4 + md5, max(rc4, md5)
    one_pass = size / (speeds["rc4+md5"] * 1e6)
    return one_pass, one_pass


def disk_floor(sources):
    """Writing the files' bytes past the cache two at a time and deleting them, then one sync:
    what the disk alone needs for the job's output and deletions, with no computing at all."""
    script = (f"printf '%s\\0' \"$@\" | xargs -0 -P 2 -I{{}} sh -c "
              f"'dd if=\"$1\" of=\"$1.floor\" bs=512K oflag=direct status=none && rm \"$1\"' _ {{}}; sync")
    return timed(["sh", "-c", script, "_"] + sources).wall


def large_file(goals, cli, kernel_speed, work, size, rounds):
    source = os.path.join(work, "large.bin")
    kept = source + ".kept"
    dlx = source + ".dlx"
    write_random(source, size)
    run(["sync"])  # a user's file is on the disk already: decrypting onto it must not flush it
    warm(source)
    md5sum, pipeline, encrypt, kernels, kernels_wall, writing = [], [], [], [], [], []
    onto_nothing, onto_same, one_core = [], [], []
    for _ in range(rounds):
        md5sum.append(timed(["md5sum", source]))
        if os.path.exists(dlx):
            os.remove(dlx)
        encrypt.append(timed([cli, "-q", source]))
        cpu, least_wall = kernels_seconds(kernel_speed, size)
        kernels.append(cpu)
        kernels_wall.append(least_wall)
        writing.append(timed(["dd", f"if={source}", f"of={work}/floor.out", "bs=512K", "oflag=direct", "conv=fsync",
                              "status=none"]).wall)
        os.remove(os.path.join(work, "floor.out"))
        # The output went past the page cache: each decryption reads it warm, not just the later ones.
        warm(dlx)
        onto_same.append(timed([cli, "-q", dlx]))  # the restored file is there already
        os.rename(source, kept)
        onto_nothing.append(timed([cli, "-q", dlx]))
        os.remove(source)
        one_core.append(timed(["taskset", "-c", "0", cli, "-q", dlx]))
        os.remove(source)
        os.rename(kept, source)
        warm(source)
        pipeline.append(timed(f"openssl enc -rc4 -K {PASSWORD.hex()} -provider legacy -provider default "
                              f"-in '{source}' 2>/dev/null | tee '{work}/openssl.out' | md5sum; sync", shell=True))
        os.remove(os.path.join(work, "openssl.out"))
    wall = lambda ts: [t.wall for t in ts]
    print(f"-- one file of {size >> 20} MiB, page cache warm, output written and made durable (seconds)")
    goals.ratio("encrypt vs md5sum of the file", wall(encrypt), wall(md5sum), "<=", 0.9)
    goals.ratio("decrypt vs md5sum of the file", wall(onto_nothing), wall(md5sum), "<=", 0.9)
    goals.bound("  the kernels alone, in memory, vs md5sum of the file", kernels_wall, wall(md5sum))
    goals.bound("  dd writing the file past the cache + fsync vs md5sum of the file", writing, wall(md5sum))
    goals.ratio("openssl rc4 | tee | md5sum + sync vs encrypt (speed-up)", wall(pipeline), wall(encrypt), ">=", 2.0)
    goals.ratio("openssl rc4 | tee | md5sum + sync vs decrypt (speed-up)", wall(pipeline), wall(onto_nothing), ">=", 2.0)
    goals.ratio("openssl pipeline vs decrypt on one core (speed-up)", wall(pipeline), wall(one_core), ">=", 1.0)
    goals.ratio("encrypt: user CPU vs the kernels' own CPU time", [t.user for t in encrypt], kernels, "<=", 1.15)
    goals.ratio("decrypt: user CPU vs the kernels' own CPU time", [t.user for t in onto_nothing], kernels, "<=", 1.15)
    goals.ratio("decrypt onto an identical file vs onto nothing: wall", wall(onto_same), wall(onto_nothing), "<=", 1.0)
    goals.ratio("decrypt onto an identical file vs onto nothing: CPU (user + system)",
                [t.user + t.system for t in onto_same], [t.user + t.system for t in onto_nothing], "<=", 1.0)
    for path in (source, dlx):
        if os.path.exists(path):
            os.remove(path)


def many_files(goals, cli, work, count, size, rounds):
    tree = os.path.join(work, "files")
    target = os.path.join(work, "files-job")
    os.makedirs(tree)
    for n in range(count):
        write_random(os.path.join(tree, f"f{n:03d}.bin"), size, salt=n.to_bytes(4, "little"))
    md5sum, job, floor = [], [], []

    def fresh_copy():
        shutil.rmtree(target, ignore_errors=True)
        run(["cp", "-r", tree, target])
        run(["sync"])
        names = [os.path.join(target, name) for name in sorted(os.listdir(target))]
        for name in names:
            warm(name)
        return names

    for _ in range(rounds):
        floor.append(disk_floor(fresh_copy()))
        names = fresh_copy()
        md5sum.append(timed(["md5sum"] + names))
        job.append(timed([cli, "-q", "-d", target]))
    print(f"-- {count} files of {size >> 20} MiB in one folder, delete-source, all durable (seconds)")
    goals.ratio(f"qerith-cli -d vs md5sum of all {count} files", [t.wall for t in job], [t.wall for t in md5sum], "<=", 1.0)
    goals.bound("  dd writing them past the cache two at a time + rm + sync vs md5sum", floor,
                [t.wall for t in md5sum])
    goals.bound("  qerith-cli -d vs that dd + rm + sync", [t.wall for t in job], floor)
    shutil.rmtree(tree)
    shutil.rmtree(target, ignore_errors=True)


def memory(goals, cli, work, size):
    source = os.path.join(work, "huge.bin")
    write_random(source, size)
    peak = peak_rss_kib([cli, "-q", source])
    os.remove(source)
    os.remove(source + ".dlx")
    print(f"-- memory")
    goals.limit(f"peak resident memory converting {size >> 20} MiB (MiB)", peak / 1024, "<", 16)


def stop(goals, cli, work, size, rounds):
    """A stop (Ctrl-C) is taken between two pieces of a file: the time from the signal to the job's
    end, against the time the whole job takes, both on the same file in the same round."""
    source = os.path.join(work, "stopped.bin")
    write_random(source, size)
    whole, stopped = [], []
    for _ in range(rounds):
        warm(source)
        whole_job = timed([cli, "-q", source]).wall
        os.remove(source + ".dlx")
        warm(source)
        process = subprocess.Popen([cli, "-q", source], stdout=subprocess.DEVNULL)
        # Stopped once it writes its work file, that is once it converts.
        while process.poll() is None and not any(name.startswith(".qerith-") for name in os.listdir(work)):
            time.sleep(0.001)
        if process.poll() is not None:
            goals.note("a job ended before it could be stopped; round left out")
            if os.path.exists(source + ".dlx"):
                os.remove(source + ".dlx")
            continue
        start = time.perf_counter()
        process.send_signal(signal.SIGINT)
        process.wait()
        stopped.append(time.perf_counter() - start)
        whole.append(whole_job)
    print(f"-- a stop while converting {size >> 20} MiB (seconds)")
    goals.ratio("Ctrl-C to the job's end vs the whole job", stopped, whole, "<=", 0.1)
    os.remove(source)


def make_tree(root, folders, files, size):
    for d in range(folders):
        folder = os.path.join(root, f"d{d}")
        os.makedirs(folder)
        for f in range(files):
            with open(os.path.join(folder, f"f{f}.bin"), "wb") as out:
                out.write(os.urandom(size))


def small_files(goals, cli, work, folders, files, rounds):
    tree = os.path.join(work, "tree")
    make_tree(tree, folders, files, 4096)
    copy = os.path.join(work, "copy")
    target = os.path.join(work, "target")
    anchor, job = [], []
    for _ in range(rounds):
        shutil.rmtree(copy, ignore_errors=True)
        run(["sync"])
        anchor.append(timed(f"cp -r '{tree}' '{copy}' && sync && rm -r '{copy}'", shell=True).wall)
        shutil.rmtree(target, ignore_errors=True)
        run(["cp", "-r", tree, target])
        run(["sync"])
        job.append(timed([cli, "-q", "-d", target]).wall)
    print(f"-- {folders * files} files of 4 KiB in {folders} folders, delete-source, every output and record durable")
    goals.ratio("qerith-cli -d vs cp -r + sync + rm -r (seconds)", job, anchor, "<=", 2.0)
    shutil.rmtree(tree)
    shutil.rmtree(target, ignore_errors=True)


def lookups(goals, cli, env_home, work, counts, rounds):
    """Each round encrypts each tree afresh, so that the log holds exactly its files' records, and
    times decrypting it; the sizes take turns, so the ratio of each round compares like with like."""
    log_folder = os.path.join(env_home, "Documents/tovrel/soft/Fendari")
    trees = {}
    for count in counts:
        trees[count] = os.path.join(work, f"lookup{count}")
        make_tree(trees[count], max(1, count // 100), min(count, 100), 64)
    times = {count: [] for count in counts}
    for _ in range(rounds):
        for count in counts:
            shutil.rmtree(log_folder, ignore_errors=True)
            run([cli, "-q", "-d", trees[count]])  # encrypt: the log now holds `count` records
            run(["sync"])  # the decryption must not wait for the encryption's writes
            times[count].append(timed([cli, "-q", "-d", trees[count]]).wall)  # decrypt against that log
    for tree in trees.values():
        shutil.rmtree(tree)
    small, large = counts
    print(f"-- decrypting N files against a log of N records (seconds)")
    goals.ratio(f"N = {large} vs N = {small} (linear would be {large // small})", times[large], times[small],
                "<=", 1.2 * large / small)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--kernel-speed", required=True, help="qerith_kernel_speed of the same build")
    parser.add_argument("--quick", action="store_true", help="smaller inputs and fewer rounds, for a first look")
    args = parser.parse_args()
    rounds = 3 if args.quick else 5
    work = tempfile.mkdtemp(prefix="qerith-bench-", dir=os.environ.get("QERITH_BENCH_DIR", "/var/tmp"))
    home = os.path.join(work, "home")
    os.makedirs(home)
    os.environ["HOME"] = home
    goals = Goals()
    print(f"processor: {processor_name()}")
    try:
        large_file(goals, args.cli, args.kernel_speed, work, (256 if args.quick else 1024) << 20, rounds)
        many_files(goals, args.cli, work, 64 if args.quick else 256, 8 << 20, rounds)
        memory(goals, args.cli, work, (512 if args.quick else 4096) << 20)
        stop(goals, args.cli, work, (256 if args.quick else 1024) << 20, rounds)
        small_files(goals, args.cli, work, 100, 20 if args.quick else 100, rounds)
        lookups(goals, args.cli, home, work, (1000, 10000) if args.quick else (2000, 20000), rounds)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return goals.finish()


if __name__ == "__main__":
    sys.exit(main())
