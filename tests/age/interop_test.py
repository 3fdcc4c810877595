#!/usr/bin/env python3
"""The age library against the real age program (Debian's package "age"), both ways.

Files of sizes around the chunk's edges and a random 20 MiB file go:
  - from the library (qerith_age_tool) to `age -d`: with a plain identity file, with the
    passphrase-protected one through age's own prompt, and passphrase files; the sealed name's
    stanza is passed over by age;
  - from `age -r`, `age -R` (binary and armored), `age -p` and age's own protected identity files
    to the library; and the sealed name comes back from the library's own files.
Passphrases reach age through a pseudo-terminal, as a user would type them.

    interop_test.py --tool TOOL [--runner EMULATOR]

TOOL is qerith_age_tool (run under EMULATOR, e.g. 64-bit Wine, when given). Exits 77 (skipped)
when age is not installed.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

from terminal import on_terminal

KIB = 1024
SIZES = [0, 1, 64 * KIB - 1, 64 * KIB, 64 * KIB + 1, 5 * KIB * KIB, 20 * KIB * KIB]
PASSPHRASE = "correct horse battery staple"
NAME = "报告 (final).docx"


class Interop:
    def __init__(self, tool, runner, folder):
        self.tool = ([runner] if runner else []) + [tool]
        self.folder = folder
        self.failures = []
        self.checks = 0

    def path(self, name):
        return os.path.join(self.folder, name)

    def ours(self, *args):
        """Runs the tool; its paths are relative to the folder, which Wine reaches as well."""
        result = subprocess.run(self.tool + list(args), cwd=self.folder, capture_output=True)
        if result.returncode != 0:
            raise RuntimeError(f"tool {' '.join(args)}: {result.stderr.decode(errors='replace').strip()}")

    def age(self, *args):
        result = subprocess.run(["age", *args], cwd=self.folder, capture_output=True)
        if result.returncode != 0:
            raise RuntimeError(f"age {' '.join(args)}: {result.stderr.decode(errors='replace').strip()}")

    def age_with_passphrase(self, *args, confirm=False):
        """Runs age on a terminal of its own, answering its passphrase prompts."""
        answers = [PASSPHRASE] * (2 if confirm else 1)
        status, seen = on_terminal(["age", *args], self.folder, os.environ, answers)
        if status != 0:
            raise RuntimeError(f"age {' '.join(args)} on a terminal: {seen.decode(errors='replace').strip()}")

    def read(self, name):
        # age opens its output at the first byte it writes: an empty plaintext leaves no file.
        if not os.path.exists(self.path(name)):
            return b""
        with open(self.path(name), "rb") as f:
            return f.read()

    def same(self, what, a, b):
        self.checks += 1
        if self.read(a) != self.read(b):
            self.failures.append(f"{what}: {a} and {b} differ")

    def equal(self, what, value, expected):
        self.checks += 1
        if value != expected:
            self.failures.append(f"{what}: {value!r}, not {expected!r}")

    def attempt(self, what, step):
        try:
            step()
        except RuntimeError as error:
            self.failures.append(f"{what}: {error}")

    def text(self, name):
        return self.read(name).decode()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def run(tool, runner):
    if shutil.which("age") is None or shutil.which("age-keygen") is None:
        print("interop_test: the age program is not installed (apt-get install age): skipped")
        return 77
    with tempfile.TemporaryDirectory(prefix="qerith-age-interop-") as folder:
        t = Interop(tool, runner, folder)
        write(t.path("passphrase"), PASSPHRASE.encode() + b"\n")
        write(t.path("name"), NAME.encode())
        t.ours("keygen", "identity.txt", "recipient.txt")
        recipient = t.text("recipient.txt").strip()
        t.ours("protect", "identity.txt", "identity.age", "passphrase")
        # age's own keys: a plain identity file and one protected by age itself.
        subprocess.run(["age-keygen", "-o", t.path("theirs.txt")], check=True, capture_output=True)
        theirs = subprocess.run(["age-keygen", "-y", t.path("theirs.txt")], check=True,
                                capture_output=True).stdout.decode().strip()
        t.age_with_passphrase("-p", "-a", "-o", "theirs.age", "theirs.txt", confirm=True)

        for index, size in enumerate(SIZES):
            plain = f"plain-{size}"
            write(t.path(plain), os.urandom(size))
            serial = ["--serial"] if index % 2 else []
            slow = size in (1, 64 * KIB + 1)  # a few sizes take the passphrase's cost

            def ours_to_age():
                t.ours("encrypt", "-R", "recipient.txt", "-n", "name", *serial, plain, f"{plain}.ours.age")
                t.age("-d", "-i", "identity.txt", "-o", f"{plain}.by-age", f"{plain}.ours.age")
                t.same("ours to age -d -i", plain, f"{plain}.by-age")
                t.ours("decrypt", "-i", "identity.txt", "--name-out", f"{plain}.name", f"{plain}.ours.age",
                       f"{plain}.by-ours")
                t.same("ours to ours", plain, f"{plain}.by-ours")
                t.equal("the sealed name", t.text(f"{plain}.name"), NAME)
                if slow:
                    t.age_with_passphrase("-d", "-i", "identity.age", "-o", f"{plain}.by-age-protected",
                                          f"{plain}.ours.age")
                    t.same("ours to age -d -i <protected identity>", plain, f"{plain}.by-age-protected")
                    t.ours("encrypt", "-p", "passphrase", *serial, plain, f"{plain}.ours-p.age")
                    t.age_with_passphrase("-d", "-o", f"{plain}.by-age-p", f"{plain}.ours-p.age")
                    t.same("ours -p to age -d", plain, f"{plain}.by-age-p")

            def age_to_ours():
                t.age("-r", recipient, "-o", f"{plain}.r.age", plain)
                t.ours("decrypt", "-i", "identity.txt", "--name-out", f"{plain}.r.name", *serial, f"{plain}.r.age",
                       f"{plain}.r.out")
                t.same("age -r to ours", plain, f"{plain}.r.out")
                t.equal("no name from age's file", t.text(f"{plain}.r.name"), "")
                # The protected identity files cost a passphrase each: on a few sizes only.
                identity = ["-i", "identity.age", "-P", "passphrase"] if slow else ["-i", "identity.txt"]
                # Names apart from the -r files' in more than case: under Wine, "x.R.out" is "x.r.out".
                t.age("-R", "recipient.txt", "-a", "-o", f"{plain}.armored.age", plain)
                t.ours("decrypt", *identity, *serial, f"{plain}.armored.age", f"{plain}.armored.out")
                t.same("age -R -a to ours", plain, f"{plain}.armored.out")
                t.age("-r", theirs, "-r", recipient, "-o", f"{plain}.two.age", plain)
                t.ours("decrypt", "-i", "theirs.txt", *serial, f"{plain}.two.age", f"{plain}.theirs.out")
                t.same("age -r -r to ours (age-keygen's identity)", plain, f"{plain}.theirs.out")
                if slow:
                    t.ours("decrypt", "-i", "theirs.age", "-P", "passphrase", *serial, f"{plain}.two.age",
                           f"{plain}.two.out")
                    t.same("age -r -r to ours (age's protected identity)", plain, f"{plain}.two.out")
                if slow or size == 0:
                    t.age_with_passphrase("-p", "-o", f"{plain}.p.age", plain, confirm=True)
                    t.ours("decrypt", "-p", "passphrase", *serial, f"{plain}.p.age", f"{plain}.p.out")
                    t.same("age -p to ours", plain, f"{plain}.p.out")

            t.attempt(f"{size} bytes from the library", ours_to_age)
            t.attempt(f"{size} bytes from age", age_to_ours)
            for name in os.listdir(folder):
                if name.startswith(plain):
                    os.remove(t.path(name))

        for failure in t.failures:
            print("FAILED", failure)
        print(f"interop_test: {t.checks} checks, {len(t.failures)} failed")
        return 1 if t.failures or t.checks == 0 else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--runner")
    args = parser.parse_args()
    sys.exit(run(os.path.abspath(args.tool), args.runner))


if __name__ == "__main__":
    main()
