#!/usr/bin/env python3
"""A copy killed at any moment leaves the destination whole: old or new, never a mix.

A process copies a 256 MiB file over the destination through kv_copy_driver and is killed
with SIGKILL at a random moment, several times, alternating the two kinds of temporary file
(unnamed O_TMPFILE, and named from the start). After each kill the destination must hold
exactly the old data with the old time, or exactly the new data with the source's time, and
at most one temporary of ours may lie beside it: each copy removes the one a killed copy left.

Runs under pytest, or on its own: python3 tests/faults/kill_copy_test.py
Environment: KV_BUILD_DIR (default: build beside the sources) or KV_COPY_DRIVER,
KV_FAULT_RUNS (default 12), KV_FAULT_DIR (where the files go; default the system's temp).
"""

import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kvfault  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SIZE = 256 << 20
TEMP = re.compile(r"^\.dst\.kvtmp-[A-Za-z0-9]{6}$")


def driver_path():
    if os.environ.get("KV_COPY_DRIVER"):
        return os.environ["KV_COPY_DRIVER"]
    build = os.environ.get("KV_BUILD_DIR", os.path.join(ROOT, "build"))
    return os.path.join(build, "kv_copy_driver")


def temporaries(folder):
    return [n for n in os.listdir(folder) if TEMP.match(n)]


def run_kills(driver, folder, runs, log=print):
    a, b, dst = (os.path.join(folder, n) for n in ("a.bin", "b.bin", "dst"))
    # Different sizes and times, so that any mix of the two is seen.
    files = {a: kvfault.random_file(a, SIZE), b: kvfault.random_file(b, SIZE - 4099)}
    os.utime(a, ns=(1_600_000_000_123_456_700, 1_600_000_000_123_456_700))
    os.utime(b, ns=(1_700_000_000_765_432_100, 1_700_000_000_765_432_100))
    mtime = {a: os.stat(a).st_mtime_ns, b: os.stat(b).st_mtime_ns}

    subprocess.run([driver, a, dst], check=True)
    # Kills are spread over the time that one copy replacing the file takes, and a bit beyond.
    started = time.monotonic()
    subprocess.run([driver, b, dst], check=True)
    duration = time.monotonic() - started
    log(f"one copy of {SIZE >> 20} MiB over the old file takes {duration:.3f} s")
    current = b

    outcomes = {"old": 0, "new": 0}
    for run in range(runs):
        source = b if current == a else a
        named = run % 2 == 1
        args = [driver] + (["--named-temp"] if named else []) + [source, dst]
        delay = random.uniform(0, duration * 1.3)
        process = subprocess.Popen(args)
        time.sleep(delay)
        process.send_signal(signal.SIGKILL)
        process.wait()

        digest = kvfault.sha256(dst)
        st = os.stat(dst)
        if digest == files[source]:
            outcome = "new"
            assert st.st_mtime_ns == mtime[source], "new data without the source's time"
            assert st.st_size == os.stat(source).st_size
            current = source
        else:
            outcome = "old"
            assert digest == files[current], f"run {run}: destination is neither old nor new"
            assert st.st_mtime_ns == mtime[current], f"run {run}: old data with another time"
        outcomes[outcome] += 1
        left = temporaries(folder)
        log(f"run {run}: {'named' if named else 'unnamed'} temporary, killed after "
            f"{delay:.3f} s (exit {process.returncode}): {outcome} file, "
            f"{len(left)} temporary left")
        assert len(left) <= 1, f"temporaries pile up: {left}"

    # A copy that runs to its end removes what the killed ones left.
    source = b if current == a else a
    subprocess.run([driver, "--named-temp", source, dst], check=True)
    assert kvfault.sha256(dst) == files[source]
    assert os.stat(dst).st_mtime_ns == mtime[source]
    assert temporaries(folder) == []
    assert sorted(os.listdir(folder)) == ["a.bin", "b.bin", "dst"]
    return outcomes


def test_killed_copy_leaves_old_or_new_file():
    driver = driver_path()
    if not os.access(driver, os.X_OK):
        import pytest

        pytest.skip(f"no copy driver at {driver}")
    folder = tempfile.mkdtemp(prefix="kv-kill-", dir=os.environ.get("KV_FAULT_DIR"))
    try:
        run_kills(driver, folder, int(os.environ.get("KV_FAULT_RUNS", "12")))
    finally:
        shutil.rmtree(folder)


def main():
    driver = driver_path()
    if not os.access(driver, os.X_OK):
        print(f"no copy driver at {driver}; build the target kv_copy_driver", file=sys.stderr)
        return 77
    folder = tempfile.mkdtemp(prefix="kv-kill-", dir=os.environ.get("KV_FAULT_DIR"))
    try:
        outcomes = run_kills(driver, folder, int(os.environ.get("KV_FAULT_RUNS", "12")))
    finally:
        shutil.rmtree(folder)
    print(f"PASS: {outcomes['old']} kills left the old file, {outcomes['new']} the new one")
    return 0


if __name__ == "__main__":
    sys.exit(main())
