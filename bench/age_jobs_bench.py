#!/usr/bin/env python3
"""Whole jobs of the strong mode (age files) against their anchors in the same run: the age tool
itself, the disk's floor, and the same folder to ".dlx" files. Each goal is the median of the
per-round ratios, job and anchor measured in turns."""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

from bench_report import Goals, processor_name
from jobs_bench import make_tree, peak_rss_kib, run, timed, warm, write_random


def make_key(work):
    """An age identity file and its recipient, made by the age tool."""
    identity = os.path.join(work, "identity.txt")
    run(["age-keygen", "-o", identity], stderr=subprocess.DEVNULL)
    recipient = subprocess.run(["age-keygen", "-y", identity], check=True, capture_output=True,
                               text=True).stdout.strip()
    return identity, recipient


def floor_of(source, work):
    """Writing the file's bytes past the cache and making them durable: what the disk alone needs."""
    out = os.path.join(work, "floor.out")
    seconds = timed(["dd", f"if={source}", f"of={out}", "bs=1M", "oflag=direct", "conv=fsync", "status=none"]).wall
    os.remove(out)
    return seconds


def remove(*paths):
    for path in paths:
        if os.path.exists(path):
            os.remove(path)


def large_file(goals, cli, work, identity, recipient, size, rounds):
    source = os.path.join(work, "large.bin")
    sealed = source + ".age"
    by_age = os.path.join(work, "by-age.age")
    opened_by_age = os.path.join(work, "by-age.out")
    kept = source + ".kept"
    write_random(source, size)
    run(["sync"])
    encrypt, age_encrypt, decrypt, age_decrypt, floor_encrypt, floor_decrypt = [], [], [], [], [], []
    for round in range(rounds):
        # A virtual disk slows after gigabytes written: each job is paired with a floor and an
        # age run next to it in time, and which of the two jobs goes first alternates by round.
        warm(source)
        floor_encrypt.append(floor_of(source, work))

        def ours_encrypt():
            warm(source)
            remove(sealed)
            encrypt.append(timed([cli, "-q", "-r", recipient, source]))

        def age_encrypts():
            warm(source)
            remove(by_age)
            age_encrypt.append(timed(f"age -r '{recipient}' -o '{by_age}' '{source}' && sync", shell=True))

        for step in (ours_encrypt, age_encrypts) if round % 2 == 0 else (age_encrypts, ours_encrypt):
            step()
        # Decrypting: the restored file's name must be free; each reads its input warm.
        os.rename(source, kept)
        warm(kept)
        floor_decrypt.append(floor_of(kept, work))

        def ours_decrypt():
            warm(sealed)
            decrypt.append(timed([cli, "-q", "-i", identity, sealed]))
            remove(source)

        def age_decrypts():
            warm(by_age)
            remove(opened_by_age)
            age_decrypt.append(timed(f"age -d -i '{identity}' -o '{opened_by_age}' '{by_age}' && sync", shell=True))
            remove(opened_by_age)

        for step in (ours_decrypt, age_decrypts) if round % 2 == 0 else (age_decrypts, ours_decrypt):
            step()
        os.rename(kept, source)
    wall = lambda ts: [t.wall for t in ts]
    user = lambda ts: [t.user for t in ts]
    print(f"-- one file of {size >> 20} MiB to and from \".age\", page cache warm, output durable (seconds)")
    goals.ratio("encrypt (-r) vs dd writing the file past the cache + fsync", wall(encrypt), floor_encrypt, "<=", 1.1)
    goals.ratio("encrypt (-r) vs age -r + sync", wall(encrypt), wall(age_encrypt), "<=", 0.7)
    goals.ratio("encrypt (-r): user CPU vs age's", user(encrypt), user(age_encrypt), "<=", 1.1)
    goals.ratio("decrypt (-i) vs dd writing the file past the cache + fsync", wall(decrypt), floor_decrypt, "<=", 1.1)
    goals.ratio("decrypt (-i) vs age -d + sync", wall(decrypt), wall(age_decrypt), "<=", 0.7)
    goals.ratio("decrypt (-i): user CPU vs age's", user(decrypt), user(age_decrypt), "<=", 1.1)
    remove(source, sealed, by_age)


def small_files(goals, cli, work, recipient, folders, files, rounds):
    """The same folder of small files to ".age" and to ".dlx", delete-source, in turns."""
    tree = os.path.join(work, "tree")
    make_tree(tree, folders, files, 4096)
    target = os.path.join(work, "target")
    to_age, to_dlx = [], []
    for _ in range(rounds):
        for times, options in ((to_dlx, []), (to_age, ["-r", recipient])):
            shutil.rmtree(target, ignore_errors=True)
            run(["cp", "-r", tree, target])
            run(["sync"])
            times.append(timed([cli, "-q", "-d"] + options + [target]))
    shutil.rmtree(tree)
    shutil.rmtree(target, ignore_errors=True)
    print(f"-- {folders * files} files of 4 KiB in {folders} folders, delete-source, durable (seconds)")
    goals.ratio("to \".age\" (-r) vs to \".dlx\"", [t.wall for t in to_age], [t.wall for t in to_dlx], "<=", 1.2)
    goals.bound("  processor time (user + system), \".age\" vs \".dlx\"", [t.user + t.system for t in to_age],
                [t.user + t.system for t in to_dlx])


def memory(goals, cli, work, identity, recipient, size):
    """In a home of its own: the name log that the ".dlx" runs before leave would count too."""
    os.environ["HOME"] = os.path.join(work, "memory-home")
    os.makedirs(os.environ["HOME"])
    source = os.path.join(work, "huge.bin")
    write_random(source, size)
    encrypting = peak_rss_kib([cli, "-q", "-d", "-r", recipient, source])
    decrypting = peak_rss_kib([cli, "-q", "-d", "-i", identity, source + ".age"])
    remove(source, source + ".age")
    print("-- memory")
    goals.limit(f"peak resident memory encrypting {size >> 20} MiB to \".age\" (MiB)", encrypting / 1024, "<=", 32)
    goals.limit(f"peak resident memory decrypting it (MiB)", decrypting / 1024, "<=", 32)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--quick", action="store_true", help="smaller inputs and fewer rounds, for a first look")
    args = parser.parse_args()
    for tool in ("age", "age-keygen"):
        if shutil.which(tool) is None:
            print(f"the strong mode's benchmarks need {tool} (Debian's package age)")
            return 1
    rounds = 3 if args.quick else 5
    work = tempfile.mkdtemp(prefix="qerith-age-bench-", dir=os.environ.get("QERITH_BENCH_DIR", "/var/tmp"))
    os.environ["HOME"] = os.path.join(work, "home")
    os.makedirs(os.environ["HOME"])
    goals = Goals()
    print(f"processor: {processor_name()}")
    try:
        identity, recipient = make_key(work)
        large_file(goals, args.cli, work, identity, recipient, (256 if args.quick else 1024) << 20, rounds)
        small_files(goals, args.cli, work, recipient, 100, 20 if args.quick else 100, rounds)
        memory(goals, args.cli, work, identity, recipient, (512 if args.quick else 2048) << 20)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return goals.finish()


if __name__ == "__main__":
    sys.exit(main())
