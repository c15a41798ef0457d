#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpora: the test containers and small hostile ones.

Run it again after adding a case; the seeds are committed, so building never needs it."""

import pathlib
import shutil

HERE = pathlib.Path(__file__).resolve().parent
DATA = HERE.parent / "data"
TARGETS = ["fuzz_peek", "fuzz_pane", "fuzz_listing", "fuzz_export"]


def scramble(logical: bytes) -> bytes:
    return bytes(((b & 0x0F) << 4) | (b >> 4) for b in logical)


def container(name: bytes, size: bytes = b"3", body: bytes = b"abc") -> bytes:
    return b"!0!n!" + name + b"!" + size + b"!!" + body


def hostile_cases() -> dict:
    cases = {
        "climb.rux": container(b"..\\x"),
        "rooted.rux": container(b"\\x"),
        "climb-inside.rux": container(b"a\\..\\..\\x"),
        "slash-climb.rux": container(b"a/../x"),
        "trailing-backslash.rux": container(b"a\\"),
        "doubled-backslash.rux": container(b"a\\\\b"),
        "dot.rux": container(b".\\x"),
        "escape-char.rux": container(b"a\x1bb"),
        "delete-char.rux": container(b"a\x7fb"),
        "newline.rux": container(b"a\nb"),
        "size-empty.rux": container(b"a", b""),
        "size-letters.rux": container(b"a", b"3x"),
        "size-negative.rux": container(b"a", b"-3"),
        "size-over.rux": container(b"a", b"2147483648"),
        "size-huge.rux": container(b"a", b"99999999999999999999"),
        "size-max.rux": container(b"a", b"2147483647"),
        "sizes-past-end.rux": b"!0!n!a!2!b!5!!abc",
        "only-delimiters.rux": b"!" * 64,
        "no-end-marker.rux": b"!0!n!" + b"a!1!" * 40,
        "empty.rux": b"",
        "one-byte.rux": b"!",
        "zero-size.rux": container(b"a", b"0", b""),
        "sub-folder.rux": b"!0!n!d\\a!2!d\\e\\b!2!!aabb",
        "same-name-twice.rux": b"!0!n!a!1!a!2!!xyy",
        "ten-char-password.rux": b"0123456789!15!" + b"N" * 30 + b"!a!1!!z",
    }
    # Zero bytes in the first 45 logical bytes cut each reader's text short.
    base = b"0123456789!15!" + b"N" * 30 + b"!a!1!!z"
    for position in (0, 5, 10, 11, 13, 14, 30, 44):
        cut = bytearray(base)
        cut[position] = 0
        cases[f"zero-at-{position}.rux"] = bytes(cut)
    return {name: scramble(logical) for name, logical in cases.items()}


def text16(text: bytes) -> bytes:
    return len(text).to_bytes(2, "little") + text


def sealed_seeds() -> dict:
    """fuzz_sealed: whole files (first byte even) and stream recipes (first byte odd)."""
    seeds = {"file-" + path.name: b"\x00" + path.read_bytes()
             for path in sorted((DATA / "sealed").glob("*.rux"))}
    listing = text16(b"box") + (2).to_bytes(4, "little")
    listing += text16(b"a") + (5).to_bytes(8, "little") + text16(b"b") + (0).to_bytes(8, "little")

    def piece(tag: int, plain: bytes, length: int = -1) -> bytes:
        length = len(plain) if length < 0 else length
        return bytes([tag]) + length.to_bytes(2, "little") + plain

    seeds["stream-one-piece"] = b"\x01" + piece(3, listing + b"hello")
    seeds["stream-no-files"] = b"\x01" + piece(3, text16(b"") + bytes(4))
    big = text16(b"big") + (1).to_bytes(4, "little") + text16(b"z") + (70000).to_bytes(8, "little")
    seeds["stream-two-pieces"] = (b"\x01" + piece(0, big, 0xFFFF) +
                                  piece(3, b"", 70000 + len(big) - 65536))
    seeds["stream-no-final"] = b"\x01" + piece(0, listing + b"hello")
    return seeds


def main() -> None:
    seeds = {path.name: path.read_bytes() for path in sorted(DATA.glob("*.rux"))}
    seeds.update(hostile_cases())
    # Raw "!" bytes read back as 0x12: no delimiter anywhere.
    seeds["raw-bangs.rux"] = b"!" * 512
    for target in TARGETS:
        folder = HERE / "corpus" / target
        shutil.rmtree(folder, ignore_errors=True)
        folder.mkdir(parents=True)
        for name, content in seeds.items():
            (folder / name).write_bytes(content)
    folder = HERE / "corpus" / "fuzz_sealed"
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    for name, content in sealed_seeds().items():
        (folder / name).write_bytes(content)


if __name__ == "__main__":
    main()
