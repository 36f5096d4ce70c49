"""A source rewritten in place at the same size while the program copies it, on a file system
that keeps whole seconds (ext4 with 128-byte inodes on a loop device, as root).

There the source's time after the copy can equal its time before it and its final time, so
the copy may hold old and new data alike. Such a copy must not carry the source's time (it is
passed over, or dated before its source): once the writer has stopped, a destination with the
source's time holds the source's final data, and the next run leaves the destination equal to
the source.
"""

import hashlib
import os
import random
import subprocess
import threading
import time

import pytest

import kvfault

MiB = 1 << 20
SIZE = 150 * MiB
TRIALS = 5
HOUR_AGO = (int(time.time()) - 3600) * 10**9


def run_quiet(*cmd):
    return subprocess.run(cmd, capture_output=True, text=True)


@pytest.fixture
def whole_seconds(kv):
    """A folder on a fresh ext4 with 128-byte inodes (times in whole seconds)."""
    if os.geteuid() != 0:
        pytest.skip("needs root for a loop device")
    image, point = kv.base / "seconds.img", kv.base / "seconds"
    with open(image, "wb") as f:
        f.truncate(4 * SIZE)
    made = run_quiet("mkfs.ext4", "-q", "-F", "-I", "128", "-E",
                     "lazy_itable_init=0,lazy_journal_init=0", str(image))
    if made.returncode != 0:
        pytest.skip(f"mkfs.ext4 -I 128 failed: {made.stderr.strip()}")
    attached = run_quiet("losetup", "--find", "--show", str(image))
    if attached.returncode != 0:
        pytest.skip(f"no loop device can be made here: {attached.stderr.strip()}")
    device = attached.stdout.strip()
    try:
        point.mkdir()
        mounted = run_quiet("mount", "-t", "ext4", device, str(point))
        if mounted.returncode != 0:
            pytest.skip(f"the loop device cannot be mounted: {mounted.stderr.strip()}")
        try:
            yield point
        finally:
            for _ in range(50):
                if run_quiet("umount", str(point)).returncode == 0:
                    break
                time.sleep(0.1)
            else:
                run_quiet("umount", "-l", str(point))
    finally:
        run_quiet("losetup", "-d", device)


def rewrite(path, data, progress):
    """Writes `data` over the file in place, 1 MiB every 4 ms, as a program saving a big file
    would; `progress` is set once it has ended."""
    fd = os.open(path, os.O_WRONLY)
    try:
        for offset in range(0, len(data), MiB):
            os.pwrite(fd, data[offset:offset + MiB], offset)
            time.sleep(0.004)
    finally:
        os.close(fd)
        progress.set()


@pytest.mark.parametrize("phase", ["copy", "mirror"])
def test_source_rewritten_while_copied(kv, whole_seconds, note, phase):
    versions, local = whole_seconds / "versions", whole_seconds / "local"
    versions.mkdir()
    local.mkdir()
    src, dst = versions / "app.bin", local / "app.bin"
    action = kvfault.phase_action(kv, phase, versions, local)
    old, new = os.urandom(SIZE), os.urandom(SIZE)
    new_hash = hashlib.sha256(new).hexdigest()

    outcomes = {"dated before the source": 0, "whole with the source's time": 0,
                "not installed: the change was seen": 0}
    overlapped = 0
    for trial in range(TRIALS):
        src.write_bytes(old)
        os.utime(src, ns=(HOUR_AGO, HOUR_AGO))
        if dst.exists():
            dst.unlink()
        done = threading.Event()
        writer = threading.Thread(target=rewrite, args=(src, new, done))
        writer.start()
        try:
            time.sleep(random.uniform(0.05, 0.3))
            proc, _, started = kv.start(action)
            if kvfault.wait_for_open(proc.pid, src) and not done.is_set():
                overlapped += 1
            result = kv.finish(proc, started)
        finally:
            writer.join()
        assert result.code == 0 and result.launched, result
        final = kvfault.state(src)
        got = kvfault.state(dst)
        if got is None:
            outcomes["not installed: the change was seen"] += 1
        elif got[2] == final[2]:
            assert got[0] == new_hash, (
                f"trial {trial}: the copy carries the source's time but not its data")
            outcomes["whole with the source's time"] += 1
        else:
            assert got[2] < final[2], f"trial {trial}: the copy is dated after its source"
            outcomes["dated before the source"] += 1
        # The writer has stopped: the next run brings the destination to the source's data.
        result = kv.run(action)
        assert result.code == 0 and result.launched, result
        assert kvfault.sha256(dst) == new_hash, (
            f"trial {trial}: the next run left a copy that differs from its source")
        assert kvfault.temporaries(local) == [], "a temporary is left"
    note(f"{phase} phase, source rewritten during the copy on whole-second times: "
         f"{TRIALS} trials, {overlapped} overlapped the rewrite, "
         + ", ".join(f"{k} {v}" for k, v in outcomes.items()))
    assert overlapped >= 1, "no copy overlapped the rewrite"
