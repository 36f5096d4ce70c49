"""Two copies of the program started at the same moment on the same folders: both end with exit
code 0 and launch, and every file is the whole new version, with no temporary left.

Each round takes the other of two versions of the tree, with newer times, so both programs
copy every file (the copy phase) and mirror every file (the mirroring) at the same time.
Environment: KV_FAULT_ROUNDS (default 6).
"""

import os
import time

import kvfault

ROUNDS = int(os.environ.get("KV_FAULT_ROUNDS", "6"))
LAYOUT = {"a.bin": 32 << 20, "b.bin": 24 << 20, "c.txt": 100, "sub/d.bin": 16 << 20,
          "sub/e.txt": 10}
DAY_AGO = (int(time.time()) - 86400) * 10**9


def test_two_programs_at_once_both_end_and_every_file_is_whole(kv, note):
    trees = [kv.base / "versionsA", kv.base / "versionsB"]
    for tree in trees:
        for rel, size in LAYOUT.items():
            (tree / rel).parent.mkdir(parents=True, exist_ok=True)
            kvfault.random_file(tree / rel, size)
    local, mirror = kv.base / "local", kv.base / "mirror"
    local.mkdir()
    top = [r for r in LAYOUT if "/" not in r]
    action = kv.base / "action.ini"
    times = []
    for i in range(ROUNDS):
        tree = trees[i % 2]
        kvfault.set_times(tree, DAY_AGO + i * 10**10 + 500)
        kvfault.write_action(action, files=top, run=kv.run_spec(),
                             setup={"VERSFOLDER": f"{tree}/", "LOCALFOLDER": f"{local}/"},
                             syncdirs={"SOURCEDIR": tree, "TARGETDIR": mirror})
        # Both wait for the gate and are let go together.
        gate = kv.base / f"gate{i}"
        runs = [kv.start(action, gate=gate) for _ in range(2)]
        time.sleep(0.05)
        gate.touch()
        results = [kv.finish(p, started) for p, _, started in runs]
        for r in results:
            assert r.code == 0 and r.launched, r
        times.append(max(r.seconds for r in results))
        for rel in top:
            assert kvfault.state(local / rel) == kvfault.state(tree / rel), f"round {i}: {rel}"
        for rel in LAYOUT:
            assert kvfault.state(mirror / rel) == kvfault.state(tree / rel), f"round {i}: {rel}"
        assert kvfault.temporaries(local) == [] and kvfault.temporaries(mirror) == []
        assert kvfault.files_below(local) == {os.fsencode(r) for r in top}
        assert kvfault.files_below(mirror) == {os.fsencode(r) for r in LAYOUT}
    note(f"{ROUNDS} rounds of two programs at once, {sum(LAYOUT.values()) >> 20} MiB copied "
         f"and mirrored per round: both exit 0 and launched, every file whole, no temporary "
         f"(slowest run {max(times):.2f} s)")

