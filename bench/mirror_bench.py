#!/usr/bin/env python3
"""Folder mirroring of a tree of small files: the whole program against rsync, warm cache.

The program runs with an action file whose SYNCDIRS section mirrors the tree and whose RUN
section starts /bin/true, under Xvfb with openbox (or with QT_QPA_PLATFORM=offscreen when
--offscreen is given). Both sides work on the same tree in the same run, in turns:

  unchanged        the target is already up to date: ours against `rsync -a SRC/ DST/`
                   (goal: ratio at most 0.7)
  first mirroring  into an empty target: ours against `rsync -a --fsync SRC/ DST/`; both
                   flush every file before it takes its name (goal: ratio at most 1.0)

Printed: the median of each side, the ratios, and the program's peak resident memory in the
two cases beside that of a run over an empty tree (goal: at most 32 MiB more).

--flat N puts N files into one folder instead (goals: unchanged at most 0.3, first mirroring at
most 1.0); --base PATH runs another build of the program in the same turns too, and prints
ours / that build (goal for the unchanged: at most 1.05, what the pacing between requests may
cost on a local disk).

  python3 bench/mirror_bench.py [--exe PATH] [--files 100000] [--folders 1000]
                                [--rounds 5] [--first-rounds 3] [--dir FOLDER]
                                [--flat N] [--base PATH] [--offscreen] [--check]

--exe defaults to build/KestrovaVers beside the sources; --dir is where the trees are made
(default: a temporary folder); --check gives exit code 1 when a goal is missed.

The first mirroring of 100,000 files takes a minute or more on each side, since each side
waits for the disk once per file; it varies with whatever else uses the disk. Each of its
turns writes into a new folder and nothing is deleted before the end. On ext4 without a
journal the inode allocator passes over inodes freed in the last minutes one by one, which
costs the side that creates files after a large deletion far more than the copies themselves:
give the bench a file system on which nothing large was deleted in the last six minutes.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests"))

from action_file import write_action  # noqa: E402

GOAL_UNCHANGED = 0.7
GOAL_UNCHANGED_FLAT = 0.3
GOAL_BASE = 1.05
GOAL_FIRST = 1.0
GOAL_MEMORY_MIB = 32


def make_tree(root, files, folders):
    data = b"kestrova mirror bench\n" * 8
    per_folder = files // folders
    # An hour old: a file written just now is copied with an earlier time, and again next run.
    hour_ago = (int(time.time()) - 3600) * 10**9 + 123_456_700
    os.mkdir(root)
    for d in range(folders):
        folder = os.path.join(root, f"dir{d:04d}")
        os.mkdir(folder)
        for f in range(per_folder):
            path = os.path.join(folder, f"file{f:04d}.dat")
            with open(path, "wb") as out:
                out.write(data)
            os.utime(path, ns=(hour_ago, hour_ago))


def warm(root):
    for folder, _, names in os.walk(root):
        for name in names:
            os.lstat(os.path.join(folder, name))


def settle():
    # Nothing left over from the turn before: dirty pages written, the disk quiet.
    os.sync()
    time.sleep(0.5)


def run(argv, env):
    """Seconds from start to end, and the peak resident memory in KiB."""
    started = time.perf_counter()
    proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    elapsed = time.perf_counter() - started
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        raise SystemExit(f"{argv[0]} ended with exit code {proc.returncode}")
    return elapsed, usage.ru_maxrss


def write_mirror_action(path, source, target):
    write_action(path, syncdirs={"SOURCEDIR": source, "TARGETDIR": target},
                 run={"FILENAME": "/bin/true"}, encoding="utf-8")


def check_mirror(source, target):
    """Every source file is in the target with its time, to the nanosecond."""
    count = 0
    for folder, _, names in os.walk(source):
        for name in names:
            a = os.lstat(os.path.join(folder, name))
            b = os.lstat(os.path.join(target, os.path.relpath(folder, source), name))
            if a.st_mtime_ns != b.st_mtime_ns or a.st_size != b.st_size:
                raise SystemExit(f"{name}: not mirrored with its time")
            count += 1
    return count


def turns(rounds, sides):
    """Runs each side once per round, the order alternating; the times and memories."""
    results = {name: [] for name in sides}
    for round_ in range(rounds):
        order = list(sides) if round_ % 2 == 0 else list(reversed(list(sides)))
        for name in order:
            settle()
            results[name].append(sides[name]())
    return results


def median(samples, index=0):
    return statistics.median(s[index] for s in samples)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    build = os.environ.get("KV_BUILD_DIR", os.path.join(ROOT, "build"))
    parser.add_argument("--exe", default=os.path.join(build, "KestrovaVers"))
    parser.add_argument("--files", type=int, default=100_000)
    parser.add_argument("--folders", type=int, default=1_000)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--first-rounds", type=int, default=3)
    parser.add_argument("--dir", default=None)
    parser.add_argument("--flat", type=int, default=None, metavar="N")
    parser.add_argument("--base", default=None, metavar="PATH")
    parser.add_argument("--offscreen", action="store_true")
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args()
    if args.flat:
        args.files, args.folders = args.flat, 1
    exe = os.path.abspath(args.exe)
    base_exe = os.path.abspath(args.base) if args.base else None
    if base_exe and not os.access(base_exe, os.X_OK):
        raise SystemExit(f"no executable at {base_exe}")
    if not os.access(exe, os.X_OK):
        raise SystemExit(f"no executable at {exe}; build it first (tools/build.sh) or give --exe")
    if not shutil.which("rsync"):
        raise SystemExit("rsync is missing (apt-get install rsync)")

    session = None
    if args.offscreen:
        env = {k: v for k, v in os.environ.items() if k != "DBUS_SESSION_BUS_ADDRESS"}
        env["QT_QPA_PLATFORM"] = "offscreen"
        env.setdefault("XDG_RUNTIME_DIR", tempfile.mkdtemp(prefix="kv-xdg-"))
    else:
        from xsession import XSession, XSessionError
        try:
            session = XSession().start()
        except XSessionError as e:
            raise SystemExit(f"cannot start the X session: {e} (or give --offscreen)")
        env = session.env()

    work = tempfile.mkdtemp(prefix="kv-mirror-bench-", dir=args.dir)
    try:
        src = os.path.join(work, "src")
        ours_dst, peer_dst = os.path.join(work, "ours"), os.path.join(work, "peer")
        empty_src, empty_dst = os.path.join(work, "empty-src"), os.path.join(work, "empty-dst")
        os.mkdir(empty_src)
        make_tree(src, args.files, args.folders)
        action, empty_action = os.path.join(work, "mirror.ini"), os.path.join(work, "empty.ini")
        write_mirror_action(action, src, ours_dst)
        write_mirror_action(empty_action, empty_src, empty_dst)
        ours = lambda: run([exe, action], env)  # noqa: E731
        print(f"{args.files} files in {args.folders} folders, in {work}; "
              f"display: {'offscreen' if args.offscreen else 'Xvfb with openbox'}")

        # Caches warm: the loader, fontconfig, the tree's folders and inodes; the new tree
        # written out, so that its write-back does not run under a measured turn.
        empty_run = lambda: run([exe, empty_action], env)  # noqa: E731
        empty_run()
        warm(src)
        settle()

        # Each turn writes into a new empty folder, and nothing is deleted until the end: on
        # ext4 without a journal the inode allocator passes over inodes freed in the last
        # minutes one by one, so a turn after a deletion would pay for it.
        fresh = {"ours": 0, "peer": 0, "base": 0}

        def first_turn(name):
            fresh[name] += 1
            target = os.path.join(work, f"{name}-first-{fresh[name]}")
            os.mkdir(target)
            if name == "peer":
                result = run(["rsync", "-a", "--fsync", src + "/", target + "/"], env)
            else:
                write_mirror_action(action, src, target)
                result = run([exe if name == "ours" else base_exe, action], env)
            mirrored = check_mirror(src, target)
            if fresh[name] == 1 and name != "base":  # the target of the unchanged turns
                os.rename(target, ours_dst if name == "ours" else peer_dst)
            return result + (mirrored,)

        first = turns(args.first_rounds, {name: (lambda n=name: first_turn(n))
                                          for name in ("ours", "peer", "base")
                                          if name != "base" or base_exe})
        first_base = first.pop("base", None)
        mirrored = first["ours"][0][2]
        write_mirror_action(action, src, ours_dst)

        warm(src)
        warm(ours_dst)
        warm(peer_dst)
        sides = {
            "ours": ours,
            "peer": lambda: run(["rsync", "-a", src + "/", peer_dst + "/"], env),
            "empty": empty_run,
        }
        if base_exe:
            sides["base"] = lambda: run([base_exe, action], env)
        unchanged = turns(args.rounds, sides)
        empty = unchanged.pop("empty")
        base_results = unchanged.pop("base", None)
        check_mirror(src, ours_dst)
    finally:
        if session:
            session.stop()
        shutil.rmtree(work, ignore_errors=True)

    def line(title, results, goal):
        mine, theirs = median(results["ours"]), median(results["peer"])
        ratio = mine / theirs
        each = {side: " ".join(f"{s[0]:.3f}" for s in results[side]) for side in results}
        print(f"{title}: ours median {mine:.3f} s ({each['ours']}), rsync median {theirs:.3f} s "
              f"({each['peer']}), ratio {ratio:.3f} (goal <= {goal})")
        return ratio <= goal

    ok = line("unchanged (rsync -a)", unchanged,
              GOAL_UNCHANGED_FLAT if args.flat else GOAL_UNCHANGED)
    if base_results:
        mine, theirs = median(unchanged["ours"]), median(base_results)
        each = " ".join(f"{s[0]:.3f}" for s in base_results)
        print(f"unchanged against {base_exe}: its median {theirs:.3f} s ({each}), "
              f"ratio {mine / theirs:.3f} (goal <= {GOAL_BASE})")
        ok &= mine / theirs <= GOAL_BASE
    ok &= line(f"first mirroring of {mirrored} files (rsync -a --fsync)", first, GOAL_FIRST)
    if first_base:
        mine, theirs = median(first["ours"]), median(first_base)
        each = " ".join(f"{s[0]:.3f}" for s in first_base)
        print(f"first mirroring against {base_exe}: its median {theirs:.3f} s ({each}), "
              f"ratio {mine / theirs:.3f}")
    base = median(empty, 1)
    start = median(empty)
    mine, theirs = median(unchanged["ours"]), median(unchanged["peer"])
    print(f"empty tree run (start, window, launch, end): median {start:.3f} s, "
          f"peak resident {base / 1024:.1f} MiB")
    print(f"unchanged, ours less the empty tree run: {mine - start:.3f} s, "
          f"{(mine - start) / theirs:.3f} of rsync (for information)")
    for title, results in (("unchanged", unchanged), ("first mirroring", first)):
        peak = max(s[1] for s in results["ours"])
        more = (peak - base) / 1024
        peer = max(s[1] for s in results["peer"])
        print(f"peak resident, {title}: {peak / 1024:.1f} MiB, {more:+.1f} MiB beside the empty "
              f"tree (goal <= {GOAL_MEMORY_MIB}); rsync {peer / 1024:.1f} MiB")
        ok &= more <= GOAL_MEMORY_MIB
    return 1 if args.check and not ok else 0


if __name__ == "__main__":
    sys.exit(main())
