#!/usr/bin/env python3
"""Start-up cost: a whole run whose action file starts /bin/true, against /bin/true alone.

Each sample is the time from starting the process to its end, so the program's side holds
the start of the window system, the window shown and painted, the reading of the action
file, the launch and the end. Both sides run in turns in the same session, under Xvfb with
openbox, and the medians are printed with their difference (goal: at most 100 ms).

  python3 bench/startup_bench.py [--exe PATH] [--runs 20] [--check]

--exe defaults to build/KestrovaVers beside the sources; --check gives exit code 1 when the
difference is above the goal.
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests"))

from xsession import XSession, XSessionError  # noqa: E402

GOAL_MS = 100.0


def timed(cmd, env, cwd):
    start = time.perf_counter()
    done = subprocess.run(cmd, env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    elapsed = (time.perf_counter() - start) * 1000.0
    if done.returncode != 0:
        raise SystemExit(f"{cmd[0]} ended with exit code {done.returncode}")
    return elapsed


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--exe", default=os.path.join(ROOT, "build", "KestrovaVers"))
    parser.add_argument("--runs", type=int, default=20)
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args()
    exe = os.path.abspath(args.exe)
    if not os.access(exe, os.X_OK):
        raise SystemExit(f"no executable at {exe}; build it first or give --exe")

    try:
        session = XSession().start()
    except XSessionError as e:
        raise SystemExit(f"cannot start the X session: {e}")
    try:
        with tempfile.TemporaryDirectory(prefix="kv-startup-") as tmp:
            action = os.path.join(tmp, "action.ini")
            with open(action, "w", encoding="utf-8") as f:
                f.write("[RUN]\nFileName=/bin/true\nOperation=open\n")
            env = session.env()
            ours_cmd, peer_cmd = [exe, action], ["/bin/true"]
            # One of each first: caches, fontconfig, the dynamic loader.
            timed(ours_cmd, env, tmp)
            timed(peer_cmd, env, tmp)
            ours, peer = [], []
            for _ in range(args.runs):
                ours.append(timed(ours_cmd, env, tmp))
                peer.append(timed(peer_cmd, env, tmp))
    finally:
        session.stop()

    ours_ms, peer_ms = statistics.median(ours), statistics.median(peer)
    difference = ours_ms - peer_ms
    print(f"KestrovaVers median {ours_ms:.1f} ms, /bin/true median {peer_ms:.1f} ms, "
          f"difference {difference:.1f} ms (goal ≤ {GOAL_MS:.0f} ms)")
    if args.check and difference > GOAL_MS:
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
