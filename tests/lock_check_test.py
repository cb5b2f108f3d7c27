#!/usr/bin/python3
"""scripts/lock-check must reject a file that breaks a lock annotation and pass one that keeps it.

Each case is a small translation unit written into a temporary folder and listed in a compile
database shaped like the default build's (a g++ command line), so the check runs exactly as it
does over the real build: the project's own annotated locks, clang syntax only. A last set is
built with ninja first, so that the check has the build's dependency record to choose by.

Usage: lock_check_test.py SOURCE_DIR
"""

import json
import os
import subprocess
import sys
import tempfile
import time

PROLOGUE = """
#include "base/vos/condition.h"
#include "base/vos/lock.h"

namespace {

class Counter {
 public:
  void bump_locked() REQUIRES(m_mutex) { ++m_count; }
  int body();

 private:
  zv::vos::Mutex m_mutex;
  zv::vos::Lock m_lock;
  int m_count GUARDED_BY(m_mutex) = 0;
  int m_other GUARDED_BY(m_lock) = 0;
};

}  // namespace

int Counter::body() {
"""

EPILOGUE = """
}

int use_counter() { return Counter().body(); }
"""

# (name, function body, the diagnostic clang must give, or None when the file must pass)
CASES = [
    ("held_scoped",
     "zv::vos::MutexLock hold(m_mutex); bump_locked(); return m_count;", None),
    ("held_guard",
     "zv::vos::LockGuard hold(m_lock); return ++m_other;", None),
    ("read_unlocked",
     "return m_count;", "reading variable 'm_count' requires holding mutex 'm_mutex'"),
    ("write_unlocked",
     "m_other = 2; return 0;", "writing variable 'm_other' requires holding mutex 'm_lock'"),
    ("wrong_lock_held",
     "zv::vos::LockGuard hold(m_lock); return m_count;",
     "reading variable 'm_count' requires holding mutex 'm_mutex'"),
    ("call_unlocked",
     "bump_locked(); return 0;", "calling function 'bump_locked' requires holding mutex 'm_mutex'"),
    ("left_locked",
     "m_mutex.lock(); return m_count;", "mutex 'm_mutex' is still held at the end of function"),
]


def write_database(folder, source_dir, names):
    entries = []
    for name in names:
        path = os.path.join(folder, name + ".cpp")
        entries.append({
            "directory": folder,
            "command": f"/usr/bin/c++ -I{source_dir}/src -O2 -g -DNDEBUG -std=c++20 -Wall -Wextra "
                       f"-o {name}.o -c {path}",
            "file": path,
        })
    with open(os.path.join(folder, "compile_commands.json"), "w", encoding="utf-8") as f:
        json.dump(entries, f)


def write_ninja_build(folder, source_dir, names):
    """A g++ build of the named files whose dependency record ninja keeps, as the default
    build's is, and its compile database."""
    flags = f"-I{source_dir}/src -I{folder} -std=c++20 -fsyntax-only"
    with open(os.path.join(folder, "build.ninja"), "w", encoding="utf-8") as f:
        f.write(f"rule cxx\n  command = /usr/bin/c++ {flags} -MD -MF $out.d $in && touch $out\n"
                "  deps = gcc\n  depfile = $out.d\n")
        for name in names:
            f.write(f"build {name}.o: cxx {os.path.join(folder, name + '.cpp')}\n")
    entries = [{
        "directory": folder,
        "command": f"/usr/bin/c++ {flags.replace(' -fsyntax-only', '')} -o {name}.o "
                   f"-c {os.path.join(folder, name + '.cpp')}",
        "file": os.path.join(folder, name + ".cpp"),
    } for name in names]
    with open(os.path.join(folder, "compile_commands.json"), "w", encoding="utf-8") as f:
        json.dump(entries, f)
    done = subprocess.run(["ninja", "-C", folder], stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True)
    return done.returncode, done.stdout


def check_records(source_dir, failures):
    """Only files whose includes reach the annotation header are checked, through any chain of
    headers; a file edited since its record is checked whatever the record says."""
    with tempfile.TemporaryDirectory(prefix="lock-check-records-") as folder:
        def write(name, text):
            with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
                f.write(text)

        # The annotated lock reaches this file through a header of its own.
        includes = '#include "base/vos/condition.h"\n#include "base/vos/lock.h"\n'
        assert includes in PROLOGUE
        write("wrapper.h", "#pragma once\n" + includes)
        write("through_header.cpp", PROLOGUE.replace(includes, '#include "wrapper.h"\n')
              + "  return m_count;" + EPILOGUE)
        write("plain.cpp", "int plain() { return 1; }\n")
        write("edited.cpp", "int edited() { return 2; }\n")
        status, output = write_ninja_build(folder, source_dir,
                                           ["through_header", "plain", "edited"])
        if status != 0:
            failures.append(f"records: the g++ build failed:\n{output}")
            return
        # Edited after the build: now it breaks an annotation, which its record cannot show.
        time.sleep(0.01)
        write("edited.cpp", PROLOGUE + "  return m_count;" + EPILOGUE)

        status, output = run_check(source_dir, folder)
        errors = [line for line in output.splitlines() if "error:" in line]
        if status != 1:
            failures.append(f"records: exit status {status}, expected 1:\n{output}")
        for name in ("through_header", "edited"):
            if not any(f"{name}.cpp:" in line and "requires holding mutex 'm_mutex'" in line
                       for line in errors):
                failures.append(f"records: {name}.cpp was not checked:\n{output}")
        if "2 of 2 files fail" not in output:
            failures.append(f"records: plain.cpp was checked although no annotated header "
                            f"reaches it:\n{output}")


def run_check(source_dir, folder):
    done = subprocess.run(["/usr/bin/python3", os.path.join(source_dir, "scripts", "lock-check"),
                           folder], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return done.returncode, done.stdout


def main():
    source_dir = os.path.abspath(sys.argv[1])
    failures = []
    with tempfile.TemporaryDirectory(prefix="lock-check-test-") as folder:
        for name, body, _ in CASES:
            with open(os.path.join(folder, name + ".cpp"), "w", encoding="utf-8") as f:
                f.write(PROLOGUE + "  " + body + EPILOGUE)

        # Every case at once: the check fails, naming each bad file with its diagnostic.
        write_database(folder, source_dir, [name for name, _, _ in CASES])
        status, output = run_check(source_dir, folder)
        if status != 1:
            failures.append(f"all cases: exit status {status}, expected 1")
        for name, _, expected in CASES:
            lines = [line for line in output.splitlines() if f"{name}.cpp:" in line and "error:" in line]
            if expected is None and lines:
                failures.append(f"{name}: rejected although it keeps its annotations: {lines}")
            if expected is not None and not any(expected in line for line in lines):
                failures.append(f"{name}: no error \"{expected}\"")
        bad = sum(1 for _, _, expected in CASES if expected is not None)
        if f"{bad} of {len(CASES)} files fail" not in output:
            failures.append(f"all cases: the summary does not count {bad} of {len(CASES)} files")

        # Only the files that keep their annotations: the check passes.
        write_database(folder, source_dir, [name for name, _, expected in CASES if expected is None])
        status, good_output = run_check(source_dir, folder)
        if status != 0:
            failures.append(f"good cases: exit status {status}, expected 0:\n{good_output}")

    check_records(source_dir, failures)

    if failures:
        print(output)
        for failure in failures:
            print("FAIL:", failure)
        return 1
    print(f"lock-check: {len(CASES)} cases as expected")
    return 0


if __name__ == "__main__":
    sys.exit(main())
