"""The program killed (SIGKILL) at random moments of the copy phase and of the mirroring.

Two versions of a tree of large files lie side by side; every run takes the other one, with
newer times, so every run copies every file. After each kill every destination must hold its
whole old content with the old time, or the whole new content with the source's time, and no
more than one temporary per destination may lie about. A last run that is not killed must
bring every file up to date, leave no temporary of ours anywhere, and launch.

Environment: KV_FAULT_KILLS (kills per phase, default 20), KV_FAULT_MIB (size of the largest
file in MiB, default 64).
"""

import os
import random
import signal
import time

import pytest

import kvfault

KILLS = int(os.environ.get("KV_FAULT_KILLS", "20"))
MIB = int(os.environ.get("KV_FAULT_MIB", "64"))
# Files of the tree, relative to its root. The copy phase takes those of the root folder.
LAYOUT = {
    "big1.bin": MIB << 20,
    "big2.bin": (MIB * 3 // 4) << 20,
    "small.txt": 1000,
    "sub/big3.bin": (MIB // 2) << 20,
    "sub/deep/big4.bin": (MIB // 2) << 20,
    "sub/deep/tiny.txt": 10,
    "other/empty.txt": 0,
}
DAY_AGO = (int(time.time()) - 86400) * 10**9


def make_trees(kv):
    trees, sources = [], []
    for name in ("A", "B"):
        root = kv.base / f"versions{name}"
        hashes = {}
        for rel, size in LAYOUT.items():
            path = root / rel
            path.parent.mkdir(parents=True, exist_ok=True)
            hashes[rel] = kvfault.random_file(path, size)
        trees.append(root)
        sources.append(hashes)
    return trees, sources


def source_states(tree, hashes, rels):
    out = {}
    for rel in rels:
        st = os.stat(tree / rel)
        out[rel] = (hashes[rel], st.st_size, st.st_mtime_ns)
    return out


def kill_runs(kv, note, phase):
    trees, hashes = make_trees(kv)
    dest = kv.base / "local"
    dest.mkdir()
    if phase == "copy":
        rels = [r for r in LAYOUT if "/" not in r]
    else:
        rels = list(LAYOUT)
    action = kv.base / "action.ini"

    def prepare(i):
        tree = trees[i % 2]
        # Newer by 10 s each run, with a fraction of a second that the copy must carry.
        kvfault.set_times(tree, DAY_AGO + i * 10**10 + 123_456_700)
        if phase == "copy":
            kvfault.write_action(action, files=rels, run=kv.run_spec(),
                                 setup={"VERSFOLDER": f"{tree}/", "LOCALFOLDER": f"{dest}/"})
        else:
            kvfault.write_action(action, syncdirs={"SOURCEDIR": tree, "TARGETDIR": dest},
                                 run=kv.run_spec())
        return source_states(tree, hashes[i % 2], rels)

    # A first run fills the destination and tells how long a whole run takes.
    prepare(0)
    first = kv.run(action)
    assert first.code == 0 and first.launched, first
    duration = first.seconds
    current = {rel: kvfault.state(dest / rel) for rel in rels}

    kills = mid_copy = completed = 0
    outcomes = {"old": 0, "new": 0}
    most_temps = 0
    i = 0
    while kills < KILLS or (mid_copy < KILLS // 2 and kills < 3 * KILLS):
        i += 1
        new = prepare(i)
        proc, _, started = kv.start(action)
        time.sleep(random.uniform(0.01, duration))
        writing = kvfault.stop_and_kill(proc, [dest])
        proc.wait()
        if writing is None:
            completed += 1
        else:
            kills += 1
            mid_copy += writing
        for rel in rels:
            got = kvfault.state(dest / rel)
            if got == new[rel]:
                outcomes["new"] += 1
            else:
                assert got == current[rel], (
                    f"run {i}: {rel} is neither its old nor its new version: {got}, "
                    f"old {current[rel]}, new {new[rel]}")
                outcomes["old"] += 1
            current[rel] = got
        assert kvfault.files_below(dest) == {os.fsencode(r) for r in rels if current[r]} | {
            os.path.relpath(t, os.fsencode(dest)) for t in kvfault.temporaries(dest)}
        temps = kvfault.temporaries(dest)
        most_temps = max(most_temps, len(temps))
        assert len(temps) <= len(rels), f"temporaries pile up: {temps}"

    # A run that is left alone repairs everything and leaves no temporary behind.
    new = prepare(i + 1)
    last = kv.run(action)
    assert last.code == 0 and last.launched, last
    for rel in rels:
        assert kvfault.state(dest / rel) == new[rel], rel
    assert kvfault.temporaries(dest) == []
    assert kvfault.files_below(dest) == {os.fsencode(r) for r in rels}

    size = sum(LAYOUT[r] for r in rels) >> 20
    note(f"{phase}: {kills} kills ({mid_copy} while a temporary was being written, "
         f"{completed} more runs ended before the kill), {size} MiB per run, one run "
         f"{duration:.2f} s; files after the kills: {outcomes['old']} old, {outcomes['new']} "
         f"new, never mixed; at most {most_temps} temporaries at once; none after the last run")
    assert mid_copy >= 1, "no kill fell into a copy; the files are too small for this disk"


def test_killed_during_copy_phase_leaves_every_file_old_or_new(kv, note):
    kill_runs(kv, note, "copy")


def test_killed_during_mirroring_leaves_every_file_old_or_new(kv, note):
    kill_runs(kv, note, "mirror")


def test_killed_run_on_a_locked_folder_leaves_its_files_whole(kv_user, note):
    # The destination folder is root's, the file the user's: no temporary can be made beside
    # it, and the file is not written in place, so however the run ends the file stays whole.
    if kv_user.user is None:
        pytest.skip("needs a folder of another user, which only root can make")
    versions, local = kv_user.base / "versions", kv_user.base / "local"
    versions.mkdir()
    local.mkdir()
    src, dst = versions / "app.bin", local / "app.bin"
    kvfault.random_file(src, 4 * (MIB << 20))
    os.utime(src, ns=(DAY_AGO + 10**12, DAY_AGO + 10**12))
    action = kvfault.write_action(kv_user.base / "action.ini", files=["app.bin"],
                                  run=kv_user.run_spec(),
                                  setup={"VERSFOLDER": f"{versions}/", "LOCALFOLDER": f"{local}/"})
    kvfault.random_file(dst, 1 << 20)
    os.chown(dst, kv_user.user, kv_user.user)
    os.utime(dst, ns=(DAY_AGO, DAY_AGO))
    old = kvfault.state(dst)
    for run in range(3):
        proc, _, _ = kv_user.start(action)
        time.sleep(random.uniform(0, 0.2))
        os.kill(proc.pid, signal.SIGKILL)
        proc.wait()
        assert kvfault.state(dst) == old
    again = kv_user.run(action)
    assert again.code == 0 and again.launched, again
    assert kvfault.state(dst) == old
    note("locked folder: 3 kills and a whole run, the file stayed whole and old")
