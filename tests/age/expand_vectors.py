#!/usr/bin/env python3
"""Writes the age test vectors into a folder of the build, each with its age file expanded.

Some vectors hold their age file compressed with zlib (their header says "compressed: zlib"),
since their payloads are megabytes of bytes chosen to compress well; the tests read every vector
in one form, with that line gone and the file as it is.

    expand_vectors.py <vectors folder> <output folder>
"""
import pathlib
import sys
import zlib


def expand(vector: bytes) -> bytes:
    header, _, body = vector.partition(b"\n\n")
    lines = header.split(b"\n")
    if b"compressed: zlib" in lines:
        lines.remove(b"compressed: zlib")
        body = zlib.decompress(body)
    return b"\n".join(lines) + b"\n\n" + body


def main() -> None:
    source, target = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    target.mkdir(parents=True, exist_ok=True)
    for vector in sorted(source.iterdir()):
        if vector.is_file():
            (target / vector.name).write_bytes(expand(vector.read_bytes()))


if __name__ == "__main__":
    main()
