#!/usr/bin/env python3
"""Copy of one large file (warm cache): our copy against cp --preserve=timestamps and sync.

Both sides end with the data on disk and the source's time on the copy, and both replace a
file that is already there. Printed: the median time of each side over several rounds, taken
in turns in the same run, and their ratio (ours / peer; goal at most 1.1).

Our side is either the copy driver (one CopyFileReplacing) or the whole program with an
action file whose VERSFILES lists the file and NOTVERIFYFILEDATE=1 (window offscreen).

  python3 bench/copy_bench.py [--driver PATH] [--exe PATH] [--size-mib 1024] [--rounds 5]
                              [--dir FOLDER] [--check]

Defaults: build/kv_copy_driver and build/KestrovaVers beside the sources, whichever exist.
--check: exit code 1 when a ratio is above the goal.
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

GOAL = 1.1


def write_source(path, size):
    block = 8 << 20
    with open(path, "wb") as f:
        left = size
        while left:
            n = min(left, block)
            f.write(os.urandom(n))
            left -= n
    os.utime(path, ns=(1_600_000_000_123_456_700, 1_600_000_000_123_456_700))


def warm(path):
    with open(path, "rb") as f:
        while f.read(16 << 20):
            pass


def timed(argvs, env=None):
    """Runs the commands one after the other; the seconds they took together."""
    started = time.perf_counter()
    for argv in argvs:
        done = subprocess.run(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if done.returncode != 0:
            sys.stderr.write(done.stderr.decode(errors="replace"))
            raise SystemExit(f"{argv[0]} failed with exit code {done.returncode}")
    return time.perf_counter() - started


def settle():
    # Nothing left over from the round before: dirty pages, freed blocks to discard.
    os.sync()
    time.sleep(0.5)


def check_copy(source, destination):
    a, b = os.stat(source), os.stat(destination)
    if a.st_size != b.st_size or a.st_mtime_ns != b.st_mtime_ns:
        raise SystemExit(f"{destination}: not a copy of {source} with its time")


def measure(name, ours, folder, source, rounds):
    peer_dst = os.path.join(folder, "peer.bin")
    peer = [["cp", "--preserve=timestamps", source, peer_dst], ["sync", peer_dst]]
    ours_dst = ours["destination"]
    # One untimed round of each, so both sides replace an existing file from then on.
    timed(ours["argv"], ours.get("env"))
    timed(peer)
    check_copy(source, ours_dst)
    check_copy(source, peer_dst)
    times = {"ours": [], "peer": []}
    for round_ in range(rounds):
        order = ["ours", "peer"] if round_ % 2 == 0 else ["peer", "ours"]
        for side in order:
            settle()
            warm(source)
            if side == "ours":
                before = os.stat(ours_dst).st_ino
                times[side].append(timed(ours["argv"], ours.get("env")))
                # Our copy replaces the file by a rename: a new file means it really copied.
                if os.stat(ours_dst).st_ino == before:
                    raise SystemExit(f"{name} did not replace {ours_dst}")
            else:
                times[side].append(timed(peer))
        check_copy(source, ours_dst)
    mine, theirs = statistics.median(times["ours"]), statistics.median(times["peer"])
    ratio = mine / theirs
    print(f"  ours ({name}): median {mine:.3f} s  " +
          " ".join(f"{t:.3f}" for t in times["ours"]))
    print(f"  peer (cp --preserve=timestamps + sync FILE): median {theirs:.3f} s  " +
          " ".join(f"{t:.3f}" for t in times["peer"]))
    print(f"  ratio ours/peer ({name}): {ratio:.3f} (goal <= {GOAL})")
    return ratio


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    build = os.environ.get("KV_BUILD_DIR", os.path.join(ROOT, "build"))
    parser.add_argument("--driver", default=os.path.join(build, "kv_copy_driver"))
    parser.add_argument("--exe", default=os.path.join(build, "KestrovaVers"))
    parser.add_argument("--size-mib", type=int, default=1024)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--dir", default=None, help="folder for the files (default: temp)")
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args()

    sides = []
    folder = tempfile.mkdtemp(prefix="kv-copy-bench-", dir=args.dir)
    try:
        versions, local = os.path.join(folder, "vers"), os.path.join(folder, "local")
        os.mkdir(versions)
        os.mkdir(local)
        source = os.path.join(versions, "big.bin")
        if os.access(args.driver, os.X_OK):
            sides.append(("driver", {"argv": [[args.driver, source, os.path.join(folder, "ours.bin")]],
                                     "destination": os.path.join(folder, "ours.bin")}))
        if os.access(args.exe, os.X_OK):
            action = os.path.join(folder, "action.ini")
            write_action(action, setup={"VERSFOLDER": f"{versions}/", "LOCALFOLDER": f"{local}/",
                                        "NOTVERIFYFILEDATE": 1},
                         files=["big.bin"], encoding="utf-8")
            env = dict(os.environ, QT_QPA_PLATFORM=os.environ.get("QT_QPA_PLATFORM", "offscreen"))
            env.pop("DBUS_SESSION_BUS_ADDRESS", None)
            sides.append(("KestrovaVers", {"argv": [[args.exe, action]], "env": env,
                                           "destination": os.path.join(local, "big.bin")}))
        if not sides:
            print(f"neither {args.driver} nor {args.exe} is built", file=sys.stderr)
            return 2

        write_source(source, args.size_mib << 20)
        print(f"copy of one {args.size_mib} MiB file, warm cache, {args.rounds} rounds, in {folder}")
        ratios = []
        for name, ours in sides:
            ratios.append(measure(name, ours, folder, source, args.rounds))
    finally:
        shutil.rmtree(folder)
    return 1 if args.check and max(ratios) > GOAL else 0


if __name__ == "__main__":
    sys.exit(main())
