#!/usr/bin/env python3
"""The update run with its versions folder on a share: the whole program against rsync on
the same mount and the same files, in the same run, in turns.

The share is the test bed of tests/share/share_bed.py (as root): a Samba server and an sshd
in a network namespace, behind a link with a set delay, mounted through smbnetfs and sshfs.
"direct" is the program speaking SMB itself (the SMB helper, kestrovavers-smb, no mount),
against rsync over smbnetfs. On each way and at each round trip, three measures:

  unchanged        mirroring of the tree into an up-to-date target: ours against rsync -a
  first            mirroring of the tree into an empty target: ours against rsync -a
  copy phase       200 listed names (plain VERSFILES entries), all up to date: ours against
                   rsync -a --files-from with the same names

Between two turns the bench waits longer than the mount's caches keep what a turn read
(smbnetfs: 1 s; sshfs: 21 s, its listings stay 20 s), so that every turn meets the mount
as the first run of the day would. Printed: each turn, the medians and ours / rsync, with
the goals (sshfs: unchanged <= 0.2, copy phase <= 0.2, first <= 0.15; smbnetfs: <= 0.95;
direct: unchanged <= 0.01, copy phase <= 0.1, first <= 0.05).

  python3 bench/share_bench.py [--exe PATH] [--files 10000] [--folders 100] [--rounds 3]
                               [--first-rounds 1] [--rtt 1,10] [--mounts smbnetfs,sshfs,direct]
                               [--measures unchanged,first,copy] [--listed 200]
                               [--pause-smb 1] [--pause-ssh 21] [--check]

It takes long: a first mirroring of 10,000 files over smbnetfs at 10 ms is half an hour a
side; give fewer --files for a look. --check: exit code 1 when a goal is missed.
KESTROVAVERS_SMB_CONNECTIONS, where set, goes to the direct way's runs.
"""

import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "share"))
sys.path.insert(0, os.path.join(ROOT, "tests"))

from action_file import write_action  # noqa: E402
from share_bed import Bed  # noqa: E402

GOALS = {"sshfs": {"unchanged": 0.2, "copy": 0.2, "first": 0.15},
         "smbnetfs": {"unchanged": 0.95, "copy": 0.95, "first": 0.95},
         "direct": {"unchanged": 0.01, "copy": 0.1, "first": 0.05}}
HELPER = "kestrovavers-smb"
TITLES = {"unchanged": "unchanged mirroring", "first": "first mirroring",
          "copy": "copy phase, listed names unchanged"}
T0 = 1_700_000_000


def make_tree(root, files, folders):
    per_folder = max(1, files // folders)
    for d in range(folders):
        folder = os.path.join(root, f"dir{d:03d}")
        os.makedirs(folder)
        for f in range(per_folder):
            path = os.path.join(folder, f"file{f:04d}.dat")
            with open(path, "wb") as out:
                out.write(f"kestrova share bench {d} {f}\n".encode() * 8)
            ns = (T0 + d * per_folder + f) * 1_000_000_000 + 123_456_700
            os.utime(path, ns=(ns, ns))
    return [f"dir{d:03d}/file{f:04d}.dat" for d in range(folders) for f in range(per_folder)]


def count_files(root):
    return sum(len(names) for _, _, names in os.walk(root))


class Sides:
    """Ours and rsync; `wrap` comes before our command line (the client's network, for the
    direct way), `env` adds to the environment."""

    def __init__(self, exe, work, wrap=(), env=None):
        self.exe, self.work, self.wrap = exe, work, list(wrap)
        self.env = {"PATH": "/usr/local/bin:/usr/bin:/bin", "HOME": work, "LANG": "C.UTF-8",
                    "QT_QPA_PLATFORM": "offscreen",
                    "XDG_RUNTIME_DIR": tempfile.mkdtemp(prefix="xdg-", dir=work), **(env or {})}
        self.count = 0

    def timed(self, argv):
        started = time.perf_counter()
        done = subprocess.run(argv, env=self.env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        elapsed = time.perf_counter() - started
        if done.returncode not in (0, 23, 24):  # rsync: some files could not be read
            sys.stderr.write(done.stderr.decode(errors="replace"))
            raise SystemExit(f"{argv[0]} ended with exit code {done.returncode}")
        return elapsed

    def ours(self, **sections):
        self.count += 1
        action = os.path.join(self.work, f"action{self.count}.ini")
        write_action(action, run={"FILENAME": "/bin/true"}, **sections)
        return self.timed(self.wrap + [self.exe, action])

    def mirror(self, source, target):
        return self.ours(syncdirs={"SOURCEDIR": source, "TARGETDIR": target})

    def copy_phase(self, vers, local, names):
        return self.ours(setup={"VERSFOLDER": vers + "/", "LOCALFOLDER": local + "/"},
                         files=names)

    def rsync(self, *args):
        return self.timed(["rsync", "-a", *args])


def measure(bed, mount, sides, args, names, pause):
    """{measure: {"ours": [s...], "peer": [s...]}} on one way at the bed's delay; direct,
    rsync reads the smbnetfs mount."""
    src = peer_src = bed.mounts()["smbnetfs" if mount == "direct" else mount]
    if mount == "direct":
        src = bed.smb_url
    here = tempfile.mkdtemp(prefix=f"{mount}-", dir=sides.work)
    results = {}

    def turns(rounds, ours, peer):
        out = {"ours": [], "peer": []}
        for r in range(rounds):
            order = [("ours", ours), ("peer", peer)]
            for side, fn in (order if r % 2 == 0 else order[::-1]):
                time.sleep(pause)
                out[side].append(fn())
                print(f"    {side} {out[side][-1]:.3f} s", flush=True)
        return out

    fresh = {"ours": 0, "peer": 0}

    def first(side):
        fresh[side] += 1
        target = os.path.join(here, f"{side}-first-{fresh[side]}")
        os.mkdir(target)
        took = (sides.mirror(src, target) if side == "ours"
                else sides.rsync(peer_src + "/", target + "/"))
        got = count_files(target)
        if got != len(names):
            raise SystemExit(f"{side}: {got} of {len(names)} files mirrored")
        return took

    # The targets of the unchanged measures come from a first mirroring of each side.
    if "first" in args.measures:
        print(f"  {TITLES['first']}", flush=True)
        results["first"] = turns(args.first_rounds, lambda: first("ours"),
                                 lambda: first("peer"))
    for side in ("ours", "peer"):
        target = os.path.join(here, f"{side}-first-1")
        if not os.path.isdir(target):
            first(side)
        os.rename(target, os.path.join(here, f"{side}-mirror"))
    ours_dst, peer_dst = (os.path.join(here, f"{s}-mirror") for s in ("ours", "peer"))

    if "unchanged" in args.measures:
        print(f"  {TITLES['unchanged']}", flush=True)
        results["unchanged"] = turns(args.rounds, lambda: sides.mirror(src, ours_dst),
                                     lambda: sides.rsync(peer_src + "/", peer_dst + "/"))
    if "copy" in args.measures:
        listed = names[:: max(1, len(names) // args.listed)][: args.listed]
        listing = os.path.join(here, "listed.txt")
        with open(listing, "w") as f:
            f.write("".join(n + "\n" for n in listed))
        print(f"  {TITLES['copy']} ({len(listed)} names)", flush=True)
        results["copy"] = turns(args.rounds, lambda: sides.copy_phase(src, ours_dst, listed),
                                lambda: sides.rsync("--files-from", listing, peer_src + "/",
                                                    peer_dst + "/"))
    shutil.rmtree(here, ignore_errors=True)
    return results


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    build = os.environ.get("KV_BUILD_DIR", os.path.join(ROOT, "build"))
    parser.add_argument("--exe", default=os.path.join(build, "KestrovaVers"))
    parser.add_argument("--files", type=int, default=10_000)
    parser.add_argument("--folders", type=int, default=100)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--first-rounds", type=int, default=1)
    parser.add_argument("--rtt", default="1,10", help="round trips in ms")
    parser.add_argument("--mounts", default="smbnetfs,sshfs")
    parser.add_argument("--measures", default="unchanged,first,copy")
    parser.add_argument("--listed", type=int, default=200)
    parser.add_argument("--pause-smb", type=float, default=1.0)
    parser.add_argument("--pause-ssh", type=float, default=21.0)
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args()
    args.measures = args.measures.split(",")
    exe = os.path.abspath(args.exe)
    if os.geteuid() != 0:
        raise SystemExit("share_bench.py: run as root (the test bed makes namespaces)")
    if not os.access(exe, os.X_OK):
        raise SystemExit(f"no executable at {exe}; build it first (tools/build.sh)")

    # A bench stopped with kill or Ctrl-C still takes its bed down.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    work = tempfile.mkdtemp(prefix="kvshare-bench-")
    bed = Bed(os.path.join(work, "bed"))
    os.makedirs(bed.dir)
    ok = True
    lines = []
    try:
        rtts = [float(r) for r in args.rtt.split(",")]
        bed.up(rtt_ms=rtts[0])
        names = make_tree(bed.share, args.files, args.folders)
        sides = Sides(exe, work)
        helper = next((p for p in (os.environ.get("KESTROVAVERS_SMB_HELPER"),
                                   os.path.join(os.path.dirname(exe), HELPER),
                                   os.path.join(os.path.dirname(exe), "smb", HELPER))
                       if p and os.access(p, os.X_OK)), None)
        mounts = args.mounts.split(",")
        if "direct" in mounts and not helper:
            print(f"direct: left out, no {HELPER} beside {exe} nor in KESTROVAVERS_SMB_HELPER")
            mounts.remove("direct")
        cap = os.environ.get("KESTROVAVERS_SMB_CONNECTIONS")  # an administrator's, to measure
        direct = Sides(exe, work, wrap=["nsenter", f"--net=/run/netns/{bed.ns('cli')}"],
                       env={"KESTROVAVERS_SMB_HELPER": str(helper),
                            "KESTROVAVERS_SMB_CREDENTIALS": bed.credentials,
                            **({"KESTROVAVERS_SMB_CONNECTIONS": cap} if cap else {})})
        print(f"{len(names)} files in {args.folders} folders; rsync "
              f"{subprocess.run(['rsync', '--version'], capture_output=True, text=True).stdout.split()[2]}",
              flush=True)
        for rtt in rtts:
            bed.wirefilter(f"delay LR {rtt:g}")
            measured = bed.rtt()
            for mount in mounts:
                pause = args.pause_ssh if mount == "sshfs" else args.pause_smb
                print(f"{mount}, round trip {measured:.2f} ms (pause {pause:g} s):", flush=True)
                results = measure(bed, mount, direct if mount == "direct" else sides, args,
                                  names, pause)
                for key, res in results.items():
                    mine, peer = statistics.median(res["ours"]), statistics.median(res["peer"])
                    ratio = mine / peer
                    goal = GOALS[mount][key]
                    ok &= ratio <= goal
                    line = (f"{mount}, {measured:.2f} ms, {TITLES[key]}: ours {mine:.3f} s "
                            f"({' '.join(f'{s:.3f}' for s in res['ours'])}), rsync {peer:.3f} s "
                            f"({' '.join(f'{s:.3f}' for s in res['peer'])}), ratio {ratio:.3f} "
                            f"(goal <= {goal})")
                    lines.append(line)
                    print(line, flush=True)
    finally:
        bed.down()
        shutil.rmtree(work, ignore_errors=True)
    print("\nsummary:")
    for line in lines:
        print(line)
    return 1 if args.check and not ok else 0


if __name__ == "__main__":
    sys.exit(main())
