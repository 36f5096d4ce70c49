#!/usr/bin/env python3
"""Runs the program onto a destination file system that fills up: small tmpfs mounts.

Called by full_disk_test.py, directly or inside a mount namespace (unshare), as
    full_disk.py FOLDER
with FOLDER made by the test (it holds the recording program and the versions folder). Mounts
its tmpfs below FOLDER, runs the cases, unmounts, and prints one line per case. Exit code 3
when no tmpfs can be mounted here, 1 when a case failed.
"""

import os
import pathlib
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import kvfault  # noqa: E402

MiB = 1 << 20
DAY_AGO = (int(time.time()) - 86400) * 10**9
HOUR_AGO = (int(time.time()) - 3600) * 10**9


def mount(point, options):
    point.mkdir(parents=True, exist_ok=True)
    return subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tmpfs", str(point)],
                          capture_output=True).returncode == 0


def umount(point):
    subprocess.run(["umount", "-l", str(point)], capture_output=True)


def check(cond, text):
    if not cond:
        raise AssertionError(text)


def versions(kv, files):
    """A versions folder with the files {name: size}, an hour old; their states."""
    folder = kv.base / "versions"
    folder.mkdir(exist_ok=True)
    for name, size in files.items():
        kvfault.random_file(folder / name, size)
        os.utime(folder / name, ns=(HOUR_AGO, HOUR_AGO))
    return folder, {n: kvfault.state(folder / n) for n in files}


def old_files(folder, files):
    """Files {name: size} a day old in `folder`; their states."""
    folder.mkdir(parents=True, exist_ok=True)
    for name, size in files.items():
        kvfault.random_file(folder / name, size)
        os.utime(folder / name, ns=(DAY_AGO, DAY_AGO))
    return {n: kvfault.state(folder / n) for n in files}


def copy_phase_case(kv, disk):
    # 24 MiB of 40 are taken by the old file; its new version of 30 MiB cannot fit beside it.
    # The small file after it still fits and must still be copied.
    local = disk / "local"
    old = old_files(local, {"big.bin": 24 * MiB})
    src, new = versions(kv, {"big.bin": 30 * MiB, "after.txt": 4096})
    action = kvfault.write_action(kv.base / "copy.ini", files=["big.bin", "after.txt"],
                                  setup={"VERSFOLDER": f"{src}/", "LOCALFOLDER": f"{local}/"},
                                  run=kv.run_spec())
    result = kv.run(action)
    check(result.code == 0 and result.launched, f"copy phase: {result}")
    check(kvfault.state(local / "big.bin") == old["big.bin"], "the old file changed")
    check(kvfault.state(local / "after.txt") == new["after.txt"], "the next file was not copied")
    check(kvfault.temporaries(local) == [], "a temporary is left")
    return f"copy phase onto a full disk: old file whole, next file copied, {result}"


def mirror_case(kv, disk):
    # The mirror's files of 12 MiB each fill the 40 MiB in turn: the first three fit, the
    # fourth replaces nothing and must leave no partial file; the old file stays whole.
    target = disk / "mirror"
    old = old_files(target, {"keep.bin": 3 * MiB})
    source = kv.base / "tree"
    source.mkdir()
    for name in ("m1.bin", "m2.bin", "m3.bin", "m4.bin", "keep.bin"):
        kvfault.random_file(source / name, 12 * MiB)
    (source / "sub").mkdir()
    kvfault.random_file(source / "sub" / "small.txt", 100)
    kvfault.set_times(source, HOUR_AGO)  # written just now, each would get an earlier time
    new = {rel: kvfault.state(source / rel) for rel in
           ("m1.bin", "m2.bin", "m3.bin", "m4.bin", "keep.bin", "sub/small.txt")}
    action = kvfault.write_action(kv.base / "mirror.ini",
                                  syncdirs={"SOURCEDIR": source, "TARGETDIR": target},
                                  run=kv.run_spec())
    result = kv.run(action)
    check(result.code == 0 and result.launched, f"mirroring: {result}")
    copied = 0
    for rel, want in new.items():
        got = kvfault.state(target / rel)
        if got == want:
            copied += 1
        else:
            check(got == old.get(rel), f"{rel} is neither its old nor its new version: {got}")
    check(copied < len(new), "everything fit; the disk was not full")
    check(kvfault.temporaries(target) == [], "a temporary is left")
    return f"mirroring onto a full disk: {copied} of {len(new)} files fit, the rest whole as " \
           f"before, {result}"


def inodes_case(kv, disk):
    # No inode left: neither a new file nor a temporary can be made.
    local = disk
    old = {n: kvfault.state(local / n) for n in os.listdir(local)}
    n = 0
    while True:
        try:
            (local / f"fill{n}").touch()
        except OSError:
            break
        n += 1
    names = sorted(old)
    src, new = versions(kv, {**{name: 1000 for name in names}, "brand-new.txt": 10})
    action = kvfault.write_action(kv.base / "inodes.ini", files=names + ["brand-new.txt"],
                                  setup={"VERSFOLDER": f"{src}/", "LOCALFOLDER": f"{local}/"},
                                  run=kv.run_spec())
    result = kv.run(action)
    check(result.code == 0 and result.launched, f"no inodes: {result}")
    for name in names:
        check(kvfault.state(local / name) == old[name], f"{name} changed")
    check(not (local / "brand-new.txt").exists(), "a file appeared without an inode")
    check(kvfault.temporaries(local) == [], "a temporary is left")
    return f"no inode left ({n} files filled them): old files whole, nothing new, {result}"


def main():
    base = pathlib.Path(sys.argv[1])
    kv = kvfault.Kv(base=base)
    disk = base / "disk"
    if not mount(disk, "size=40m"):
        print("cannot mount a tmpfs here")
        return 3
    lines, failed = [], False
    try:
        for case in (copy_phase_case, mirror_case):
            try:
                lines.append(case(kv, disk))
            except AssertionError as e:
                lines.append(f"FAILED: {e}")
                failed = True
        umount(disk)
        # A second file system with room for data but only a few inodes.
        small = base / "inodes"
        if mount(small, "size=8m,nr_inodes=8"):
            for name in ("a.bin", "b.bin"):
                kvfault.random_file(small / name, 100)
                os.utime(small / name, ns=(DAY_AGO, DAY_AGO))
            try:
                lines.append(inodes_case(kv, small))
            except AssertionError as e:
                lines.append(f"FAILED: {e}")
                failed = True
            umount(small)
    finally:
        umount(disk)
    for line in lines:
        print(line)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
