"""What the program takes from the process it runs in: the umask, which the copies' modes
keep, and the open-file limit, which a mirroring of many files must not run out of (a file
that cannot be opened would be passed over without a word, and the run would exit 0)."""

import os
import stat
import time

import pytest

import kvfault

HOUR_AGO = (int(time.time()) - 3600) * 10**9


def test_copies_keep_the_umask_and_their_execute_bits(kv, note):
    versions, tree = kv.base / "versions", kv.base / "tree"
    local, mirror = kv.base / "local", kv.base / "mirror"
    modes = {"open.exe": 0o777, "prog": 0o755, "data.txt": 0o666, "own.cfg": 0o640}
    for folder in (versions, tree):
        for name, mode in modes.items():
            (folder / name).parent.mkdir(parents=True, exist_ok=True)
            kvfault.random_file(folder / name, 100)
            (folder / name).chmod(mode)
    local.mkdir()
    action = kvfault.write_action(kv.base / "action.ini", files=list(modes), run=kv.run_spec(),
                                  setup={"VERSFOLDER": f"{versions}/",
                                         "LOCALFOLDER": f"{local}/"},
                                  syncdirs={"SOURCEDIR": tree, "TARGETDIR": mirror})
    result = kv.run(action, umask=0o022)
    assert result.code == 0 and result.launched, result
    for folder in (local, mirror):
        got = {n: stat.S_IMODE(os.stat(folder / n).st_mode) for n in modes}
        assert got == {n: m & ~0o022 for n, m in modes.items()}, f"{folder.name}: {got}"
    note("umask 022: sources 0777, 0755, 0666, 0640 give 0755, 0755, 0644, 0640 in the local "
         "folder and the mirror")


FILES = 3000


@pytest.mark.parametrize("limit", [(40, 4096), (40, 40)], ids=["soft 40 hard 4096", "40 both"])
def test_low_open_file_limit_drops_no_file(kv, note, limit):
    tree, mirror = kv.base / "tree", kv.base / "mirror"
    rels = []
    for i in range(FILES):
        rel = f"d{i % 30:02d}/s{i % 7}/f{i:04d}.bin"
        (tree / rel).parent.mkdir(parents=True, exist_ok=True)
        (tree / rel).write_bytes(os.urandom(64))
        os.utime(tree / rel, ns=(HOUR_AGO + i, HOUR_AGO + i))
        rels.append(rel)
    action = kvfault.write_action(kv.base / "action.ini", run=kv.run_spec(),
                                  syncdirs={"SOURCEDIR": tree, "TARGETDIR": mirror})
    result = kv.run(action, rlimit_nofile=limit)
    assert result.code == 0 and result.launched, result
    missing = [r for r in rels if kvfault.state(mirror / r) != kvfault.state(tree / r)]
    assert not missing, f"{len(missing)} of {FILES} files not mirrored, e.g. {missing[:3]}"
    assert kvfault.temporaries(mirror) == []
    note(f"open-file limit {limit[0]}:{limit[1]}: all {FILES} files mirrored in one run, "
         f"{result.seconds:.1f} s")
