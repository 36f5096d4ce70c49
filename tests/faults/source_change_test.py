"""A source file that shrinks, grows, is rewritten, disappears or is replaced while the program
copies it, end to end.

The test waits until the program holds the source open, changes it at a random moment of the
copy, and looks at the destination when the run is over: it must hold its old content (the
change was seen and the temporary discarded), or the whole source as it was before the change
(the change came too late to matter), or the whole changed source (it came before the copy
read the file's size). Anything else is a half-written file. Repeated until the change has been
caught in the middle of a copy, or for a set number of runs.
"""

import os
import random
import time

import pytest

import kvfault

SIZE = int(os.environ.get("KV_FAULT_MIB", "64")) << 20
DAY_AGO = (int(time.time()) - 86400) * 10**9
HOUR_AGO = (int(time.time()) - 3600) * 10**9


def shrink_half(path):
    os.truncate(path, SIZE // 2)


def shrink_to_nothing(path):
    os.truncate(path, 0)


def grow(path):
    with open(path, "ab") as f:
        f.write(b"x" * (1 << 20))


def rewrite_middle(path):
    with open(path, "r+b") as f:
        f.seek(SIZE // 2)
        f.write(os.urandom(1 << 20))


def unlink(path):
    os.unlink(path)


def replace(path):
    os.rename(str(path) + ".other", path)


# (change, whether the program can see it: a file that is unlinked or renamed over is still
# read whole through the open descriptor)
CHANGES = {
    "shrinks to half": (shrink_half, True),
    "shrinks to nothing": (shrink_to_nothing, True),
    "grows": (grow, True),
    "is rewritten in the middle": (rewrite_middle, True),
    "disappears": (unlink, False),
    "is replaced by another file": (replace, False),
}
CASES = [(phase, change) for phase in ("copy", "mirror") for change in CHANGES
         if phase == "copy" or change in ("shrinks to half", "disappears")]


@pytest.mark.parametrize("phase,change", CASES)
def test_source_changed_during_its_copy(kv, note, phase, change):
    mutate, visible = CHANGES[change]
    versions, local = kv.base / "versions", kv.base / "local"
    versions.mkdir()
    local.mkdir()
    pristine = kv.base / "pristine.bin"
    original_hash = kvfault.random_file(pristine, SIZE)
    src, dst = versions / "app.bin", local / "app.bin"
    kvfault.random_file(dst, SIZE // 4)
    os.utime(dst, ns=(DAY_AGO, DAY_AGO))
    old = kvfault.state(dst)
    action = kvfault.phase_action(kv, phase, versions, local)

    def fresh_source():
        with open(pristine, "rb") as a, open(src, "wb") as b:
            left = SIZE
            while left:
                left -= os.copy_file_range(a.fileno(), b.fileno(), left)
        os.utime(src, ns=(HOUR_AGO, HOUR_AGO))
        if mutate is replace:
            kvfault.random_file(str(src) + ".other", SIZE // 3)

    # How long the copy reads the source, from a run without a change: until the temporary
    # holds the whole file, since a change during the flush or the launch is too late to show.
    fresh_source()
    proc, _, started = kv.start(action)
    assert kvfault.wait_for_open(proc.pid, src), "the program never opened the source"
    opened = time.monotonic()
    kvfault.wait_for_data(proc.pid, src, local, SIZE)
    window = time.monotonic() - opened
    result = kv.finish(proc, started)
    assert result.code == 0 and result.launched and kvfault.state(dst)[0] == original_hash
    os.truncate(dst, 0)  # a different old file for the runs that follow
    os.utime(dst, ns=(DAY_AGO, DAY_AGO))
    old = kvfault.state(dst)

    outcomes = {"old": 0, "whole as before the change": 0, "whole as changed": 0}
    runs = 0
    while runs < 3 or (visible and outcomes["old"] < 2 and runs < 15):
        runs += 1
        fresh_source()
        proc, _, started = kv.start(action)
        assert kvfault.wait_for_open(proc.pid, src), "the program never opened the source"
        time.sleep(random.uniform(0, window * 0.9))
        mutate(src)
        changed = kvfault.state(src)
        result = kv.finish(proc, started)
        assert result.code == 0 and result.launched, result
        got = kvfault.state(dst)
        if got == old:
            outcomes["old"] += 1
        elif got is not None and got[0] == original_hash and got[2] == HOUR_AGO:
            outcomes["whole as before the change"] += 1
        # A source changed just now may still be being written: its copy is dated back.
        elif changed is not None and got[:2] == changed[:2] and got[2] <= changed[2]:
            outcomes["whole as changed"] += 1
        else:
            pytest.fail(f"run {runs}: the destination is half-written: {got}, old {old}, "
                        f"source after the change {changed}")
        assert kvfault.temporaries(local) == [], "a temporary is left"
        if got != old:  # the next run again replaces an old file
            os.truncate(dst, 0)
            os.utime(dst, ns=(DAY_AGO, DAY_AGO))
    note(f"{phase} phase, source {change}: {runs} runs, "
         + ", ".join(f"{k} {v}" for k, v in outcomes.items()) + "; exit 0 and launched each time")
    if visible:
        assert outcomes["old"] >= 1, "the change never fell into a copy"
