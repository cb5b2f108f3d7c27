#!/usr/bin/python3
"""scripts/lock-check must reject a file that breaks a lock annotation and pass one that keeps it.

Each case is a small translation unit written into a temporary folder and listed in a compile
database shaped like the default build's (a g++ command line), so the check runs exactly as it
does over the real build: the project's own annotated locks, clang syntax only.

Usage: lock_check_test.py SOURCE_DIR
"""

import json
import os
import subprocess
import sys
import tempfile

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

    if failures:
        print(output)
        for failure in failures:
            print("FAIL:", failure)
        return 1
    print(f"lock-check: {len(CASES)} cases as expected")
    return 0


if __name__ == "__main__":
    sys.exit(main())
