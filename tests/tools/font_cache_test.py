#!/usr/bin/python3
"""The font builder's cache serves a file only while nothing it was built from has changed.

Each case builds Open Sans Regular (the quickest face) into a fresh output after a first build
has filled the cache and its entry has been overwritten with marker bytes: the marker coming
back shows the cache answered, a real font shows the file was built again.

Usage: font_cache_test.py SOURCE_DIR
"""

import os
import shutil
import subprocess
import sys
import tempfile

SOURCE_FONT = "/usr/share/fonts/truetype/open-sans/OpenSans-Regular.ttf"
MARKER = b"not a font: served from the cache"


def build(script, source, out, cache):
    env = dict(os.environ, ZV_FONT_CACHE=cache)
    done = subprocess.run(["/usr/bin/python3", script, "opensans", source, out], env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return done.returncode, done.stdout


def read(path):
    with open(path, "rb") as f:
        return f.read()


def main():
    source_dir = os.path.abspath(sys.argv[1])
    script = os.path.join(source_dir, "tools", "font_builder", "build_font.py")
    failures = []
    with tempfile.TemporaryDirectory(prefix="font-cache-test-") as folder:
        cache = os.path.join(folder, "cache")
        source = os.path.join(folder, "OpenSans-Regular.ttf")
        shutil.copyfile(SOURCE_FONT, source)
        edited_script = os.path.join(folder, "build_font.py")
        with open(edited_script, "w", encoding="utf-8") as f:
            f.write(open(script, encoding="utf-8").read() + "\n# edited\n")

        status, output = build(script, source, os.path.join(folder, "first.ttf"), cache)
        entries = [os.path.join(root, name) for root, _, names in os.walk(cache) for name in names]
        if status != 0 or len(entries) != 1:
            print(f"FAIL: the first build gave status {status} and {len(entries)} cache "
                  f"entries:\n{output}")
            return 1
        if read(entries[0]) != read(os.path.join(folder, "first.ttf")):
            failures.append("the cache entry differs from the file built")
        with open(entries[0], "wb") as f:
            f.write(MARKER)

        # (case, script, the source font edited in place first, served from the cache)
        cases = [
            ("nothing changed", script, False, True),
            ("the script changed", edited_script, False, False),
            ("the source font changed", script, True, False),
        ]
        for name, case_script, edit_source, cached in cases:
            if edit_source:
                with open(source, "ab") as f:
                    f.write(b"\0\0\0\0")  # padding after the last table: the same font to read
            out = os.path.join(folder, name.replace(" ", "_") + ".ttf")
            status, output = build(case_script, source, out, cache)
            if status != 0:
                failures.append(f"{name}: status {status}:\n{output}")
                continue
            data = read(out)
            if cached and data != MARKER:
                failures.append(f"{name}: built again instead of served from the cache")
            if not cached and data[:4] not in (b"\0\1\0\0", b"OTTO"):
                failures.append(f"{name}: served a stale cache entry")

    for failure in failures:
        print("FAIL:", failure)
    if failures:
        return 1
    print(f"font cache: {len(cases)} cases as expected")
    return 0


if __name__ == "__main__":
    sys.exit(main())
