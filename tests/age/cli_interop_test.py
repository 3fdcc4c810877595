#!/usr/bin/env python3
"""qerith-cli's strong mode against the real age program (Debian's package "age"), both ways.

  - files that `qerith-cli --age` writes open with `age -d -i <the user's key file>` (through
    age's own passphrase prompt), and under any name come back from qerith-cli under their own;
  - files from `age -r`, `age -R -a` and `age -p` open with qerith-cli, with the user's own key,
    with a plain identity file, with age's own passphrase-protected identity file and with a
    passphrase; files from `qerith-cli -r` and `qerith-cli -p` open with age;
  - passphrases are taken from --password-file and from the terminal without echo;
  - a wrong passphrase for -i ends the run with nothing changed, and the key files beside the
    name log are never converted.

    cli_interop_test.py --cli QERITH_CLI [--runner WINE]

Runs qerith-cli with a home folder of its own. With --runner, QERITH_CLI is the Windows program,
run under that Wine loader in the prefix of WINEPREFIX, with a documents folder of the test's own
(set back at the end); its passphrases come from files (Wine's console is no terminal of ours),
age's are still typed on a terminal. Exits 77 (skipped) when age is not installed, or when the
program is a 32-bit one and this machine cannot run 32-bit programs.
"""
import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile

from terminal import on_terminal

KIB = 1024
SIZES = [0, 1, 64 * KIB - 1, 64 * KIB, 64 * KIB + 1, 5 * KIB * KIB]
PASSPHRASE = "correct horse battery staple"


def windows_path(path):
    """A Unix path as the Windows program sees it: the whole file system is drive Z."""
    return "Z:" + path.replace("/", "\\")


class WineDocuments:
    """The Windows program's documents folder (its shell folder "Personal") set to a folder of the
    test's own while it runs, and set back afterwards: the prefix is shared with other tests."""
    KEY = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\"

    def __init__(self, wine, folder):
        self.wine = wine
        self.folder = folder
        self.saved = []

    def __enter__(self):
        for key in ("User Shell Folders", "Shell Folders"):
            query = subprocess.run([self.wine, "reg", "query", self.KEY + key, "/v", "Personal"], capture_output=True)
            for line in query.stdout.decode(errors="replace").splitlines():
                parts = line.split(None, 2)
                if len(parts) == 3 and parts[0] == "Personal":
                    self.saved.append((key, parts[1], parts[2].strip()))
            subprocess.run([self.wine, "reg", "add", self.KEY + key, "/v", "Personal", "/d",
                            windows_path(self.folder), "/f"], capture_output=True, check=True)
        return self

    def __exit__(self, *_):
        for key, kind, value in self.saved:
            subprocess.run([self.wine, "reg", "add", self.KEY + key, "/v", "Personal", "/t", kind, "/d", value, "/f"],
                           capture_output=True)


class Session:
    def __init__(self, cli, runner, folder):
        self.cli = cli
        self.runner = runner
        self.folder = folder
        self.home = os.path.join(folder, "home")
        self.work = os.path.join(folder, "work")
        os.makedirs(self.home)
        os.makedirs(self.work)
        self.env = dict(os.environ, HOME=self.home, LANG="C.UTF-8")
        self.env.pop("XDG_DOCUMENTS_DIR", None)
        if runner:
            # The Windows program's key folder is below its documents folder, which is the test's.
            self.home = os.path.join(folder, "documents")
            os.makedirs(self.home)
        self.failures = []
        self.checks = 0
        self.password_file = os.path.join(folder, "passphrase")
        write(self.password_file, PASSPHRASE.encode() + b"\n")

    def w(self, name):
        return os.path.join(self.work, name)

    def command(self, args):
        if not self.runner:
            return [self.cli, *args]
        return [self.runner, self.cli, *(windows_path(a) if a.startswith("/") else a for a in args)]

    def qerith(self, *args, expect=0):
        result = subprocess.run(self.command(args), cwd=self.work, env=self.env, capture_output=True)
        self.equal(f"qerith-cli {' '.join(args)}: exit status ({result.stderr.decode(errors='replace')})",
                   result.returncode, expect)
        return result

    def qerith_asked(self, *args, answers):
        """Runs qerith-cli answering its passphrase prompts on a terminal; the Windows program
        takes the passphrase from the password file instead."""
        if self.runner:
            self.qerith("--password-file", self.password_file, *args)
            return
        status, seen = on_terminal([self.cli, *args], self.work, self.env, answers)
        self.equal(f"qerith-cli {' '.join(args)} on a terminal: exit status", status, 0)
        self.equal("the passphrase is not echoed", PASSPHRASE.encode() in seen, False)

    def age(self, *args):
        result = subprocess.run(["age", *args], cwd=self.work, capture_output=True)
        if result.returncode != 0:
            self.failures.append(f"age {' '.join(args)}: {result.stderr.decode(errors='replace').strip()}")

    def age_on_terminal(self, *args, answers):
        status, seen = on_terminal(["age", *args], self.work, os.environ, list(answers))
        if status != 0:
            self.failures.append(f"age {' '.join(args)} on a terminal: {seen.decode(errors='replace').strip()}")

    def key_files(self):
        found = {}
        for root, _, files in os.walk(self.home):
            for name in files:
                if name.endswith(".age"):
                    found["identity"] = os.path.join(root, name)
                elif name.endswith(".txt"):
                    found["recipient"] = os.path.join(root, name)
        return found

    def equal(self, what, value, expected):
        self.checks += 1
        if value != expected:
            self.failures.append(f"{what}: {value!r}, not {expected!r}")


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def read(path):
    if not os.path.exists(path):
        return None
    with open(path, "rb") as f:
        return f.read()


def content(size, seed):
    return (bytes(range(seed, 256)) + bytes(range(0, seed))) * (size // 256) + os.urandom(size % 256)


def is_32bit_windows_program(path):
    with open(path, "rb") as f:
        head = f.read(4096)
    (pe_offset,) = struct.unpack_from("<I", head, 0x3C)
    (machine,) = struct.unpack_from("<H", head, pe_offset + 4)
    return machine == 0x14C


def runs_32bit_programs():
    """Whether this machine executes 32-bit x86 programs at all (some kernels cannot)."""
    try:
        return subprocess.run(["/lib/ld-linux.so.2", "--version"], capture_output=True).returncode == 0
    except OSError:
        return False


def run(cli, runner):
    if shutil.which("age") is None or shutil.which("age-keygen") is None:
        print("cli_interop_test: the age program is not installed (apt-get install age): skipped")
        return 77
    if runner and is_32bit_windows_program(cli) and not runs_32bit_programs():
        print("cli_interop_test: this machine cannot run 32-bit programs, nor therefore 32-bit Wine: skipped")
        return 77
    with tempfile.TemporaryDirectory(prefix="qerith-cli-age-") as folder:
        s = Session(cli, runner, folder)
        if runner:
            with WineDocuments(runner, s.home):
                return steps(s)
        return steps(s)


def steps(s):
    originals = {f"文件 {size}.bin": content(size, size % 251) for size in SIZES}

    # qerith-cli --age makes the user's key on first use and writes age files with the names
    # sealed inside; age opens them with that key file through its own prompt.
    for name, data in originals.items():
        write(s.w(name), data)
    s.qerith("--age", "--password-file", s.password_file, "-d", s.work)
    keys = s.key_files()
    s.equal("key files made", sorted(keys), ["identity", "recipient"])
    recipient = read(keys["recipient"]).decode().strip()
    s.equal("recipient form", recipient.startswith("age1"), True)
    for n, (name, data) in enumerate(originals.items()):
        s.equal(f"{name} encrypted and its source deleted", read(s.w(name)), None)
        s.equal(f"{name}.age holds no name", name.encode() in (read(s.w(name + ".age")) or b""), False)
        s.age_on_terminal("-d", "-i", keys["identity"], "-o", s.w(f"by-age-{n}"), s.w(name + ".age"),
                          answers=[PASSPHRASE])
        s.equal(f"{name} through age", read(s.w(f"by-age-{n}")) or b"", data)
        os.remove(s.w(f"by-age-{n}")) if os.path.exists(s.w(f"by-age-{n}")) else None
        os.rename(s.w(name + ".age"), s.w(f"renamed {n}.age"))

    # Renamed, they come back under their sealed names; the passphrase asked on the terminal.
    s.qerith_asked("-d", s.work, answers=[PASSPHRASE])
    for n, (name, data) in enumerate(originals.items()):
        s.equal(f"{name} back under its sealed name", read(s.w(name)), data)
        s.equal(f"renamed {n}.age deleted", os.path.exists(s.w(f"renamed {n}.age")), False)

    # Files from age for the user's own recipient, and a passphrase file.
    write(s.w("from-age.txt"), b"made by age\n")
    s.age("-r", recipient, "-o", s.w("from-age.txt.age"), s.w("from-age.txt"))
    s.age_on_terminal("-p", "-o", s.w("from-age-p.txt.age"), s.w("from-age.txt"), answers=[PASSPHRASE, PASSPHRASE])
    os.remove(s.w("from-age.txt"))
    s.qerith("--password-file", s.password_file, s.w("from-age.txt.age"), s.w("from-age-p.txt.age"))
    s.equal("age -r file opened", read(s.w("from-age.txt")), b"made by age\n")
    s.equal("age -p file opened", read(s.w("from-age-p.txt")), b"made by age\n")

    # Others' keys: age-keygen's identity, plain and protected by age itself.
    subprocess.run(["age-keygen", "-o", s.w("id.txt")], capture_output=True, check=True)
    other = subprocess.run(["age-keygen", "-y", s.w("id.txt")], capture_output=True, check=True).stdout.strip()
    write(s.w("recipients.txt"), b"# theirs\n" + other + b"\n")
    s.age_on_terminal("-p", "-a", "-o", s.w("id.age"), s.w("id.txt"), answers=[PASSPHRASE, PASSPHRASE])
    big = os.urandom(5 * KIB * KIB + 7)
    write(s.w("theirs.bin"), big)
    s.age("-R", s.w("recipients.txt"), "-a", "-o", s.w("theirs.bin.age"), s.w("theirs.bin"))
    os.remove(s.w("theirs.bin"))
    s.qerith("-i", s.w("id.txt"), "-d", s.w("theirs.bin.age"))
    s.equal("armored age -R file opened with a plain identity", read(s.w("theirs.bin")), big)
    os.rename(s.w("theirs.bin"), s.w("again.bin"))
    s.qerith("-r", other.decode(), s.w("again.bin"))
    s.age("-d", "-i", s.w("id.txt"), "-o", s.w("again.by-age"), s.w("again.bin.age"))
    s.equal("qerith-cli -r file opened by age", read(s.w("again.by-age")), big)
    os.remove(s.w("again.bin"))
    s.qerith("-i", s.w("id.age"), "--password-file", s.password_file, s.w("again.bin.age"))
    s.equal("opened with age's protected identity", read(s.w("again.bin")), big)

    # qerith-cli -p, its passphrase asked twice on the terminal; age opens it.
    write(s.w("pp.txt"), b"passphrase file\n")
    s.qerith_asked("-p", s.w("pp.txt"), answers=[PASSPHRASE, PASSPHRASE])
    s.age_on_terminal("-d", "-o", s.w("pp.by-age"), s.w("pp.txt.age"), answers=[PASSPHRASE])
    s.equal("qerith-cli -p file opened by age", read(s.w("pp.by-age")), b"passphrase file\n")

    # A wrong passphrase for -i ends the run before any file is touched.
    write(s.w("wrong"), b"wrong passphrase\n")
    before = sorted(os.listdir(s.work))
    s.qerith("-i", s.w("id.age"), "--password-file", s.w("wrong"), s.w("again.bin.age"), expect=2)
    s.equal("nothing changed after a wrong passphrase", sorted(os.listdir(s.work)), before)

    # The key files are the program's own: a walk over their folder leaves them as they are.
    identity_before = read(keys["identity"])
    s.qerith("--age", "--password-file", s.password_file, "-d", os.path.dirname(keys["identity"]), expect=1)
    s.equal("key file kept", read(keys["identity"]), identity_before)
    s.equal("recipient file kept", read(keys["recipient"]).decode().strip(), recipient)

    for failure in s.failures:
        print("FAIL:", failure)
    print(f"cli_interop_test: {s.checks} checks, {len(s.failures)} failures")
    return 1 if s.failures else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--runner")
    args = parser.parse_args()
    return run(os.path.abspath(args.cli), args.runner)


if __name__ == "__main__":
    sys.exit(main())
