#!/usr/bin/env python3
"""Folder mirroring of a tree of small files under Wine: KestrovaVers.exe against Wine's xcopy.

Both run through `wine` in one Wine prefix with one wineserver kept running, under Xvfb with
openbox, on the same tree in the same run, in turns (the order alternating):

  unchanged    the target is already up to date: ours against
               `xcopy SRC DST /E /D /Y /Q /I /K` (goal: ratio at most 0.3)
  first copy   into an empty target, the same commands (goal: ratio at most 1.0); ours flushes
               every file before it takes its name, xcopy does not

Printed: the median of each side and the ratios.

  python3 bench/wine_mirror_bench.py [--build build-win] [--files 8000] [--folders 80]
                                     [--rounds 5] [--first-rounds 3] [--dir FOLDER]
                                     [--base EXE] [--check]

--build is the folder of tools/build_windows.sh (its wineprefix is used unless WINEPREFIX is
set); --dir is where the trees are made (default: a temporary folder); --base EXE runs another
build of the program in the same turns and prints its ratios too; --check gives exit code 1 when
a goal is missed.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests"))

from action_file import action_text  # noqa: E402
from mirror_bench import make_tree, median, run, settle, turns, warm  # noqa: E402

GOAL_UNCHANGED = 0.3
GOAL_FIRST = 1.0


def win(path):
    """A Linux path as Wine's drive Z: shows it."""
    return "Z:" + str(path).replace("/", "\\")


def check_copy(source, target, exact):
    """Every source file is in the target with its size, and with its time (to Windows' 100 ns)
    where `exact`."""
    count = 0
    for folder, _, names in os.walk(source):
        for name in names:
            a = os.lstat(os.path.join(folder, name))
            b = os.lstat(os.path.join(target, os.path.relpath(folder, source), name))
            if a.st_size != b.st_size or (exact and a.st_mtime_ns // 100 != b.st_mtime_ns // 100):
                raise SystemExit(f"{name}: not copied with its time")
            count += 1
    return count


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.environ.get("KV_WIN_BUILD",
                                                          os.path.join(ROOT, "build-win")))
    parser.add_argument("--files", type=int, default=8_000)
    parser.add_argument("--folders", type=int, default=80)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--first-rounds", type=int, default=3)
    parser.add_argument("--dir", default=None)
    parser.add_argument("--base", default=None, metavar="EXE")
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    exe, recorder = (os.path.join(build, n) for n in ("KestrovaVers.exe", "kv_wine_recorder.exe"))
    base_exe = os.path.abspath(args.base) if args.base else None
    for f in (exe, recorder) + ((base_exe,) if base_exe else ()):
        if not os.path.isfile(f):
            raise SystemExit(f"no {f}; build it first (tools/build_windows.sh) or give --build")
    if not shutil.which("wine"):
        raise SystemExit("wine is missing (apt-get install wine wine64)")

    from xsession import XSession, XSessionError
    try:
        session = XSession().start()
    except XSessionError as e:
        raise SystemExit(f"cannot start the X session: {e}")
    env = session.env(WINEPREFIX=os.environ.get("WINEPREFIX", os.path.join(build, "wineprefix")),
                      WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    quiet = dict(env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                 stderr=subprocess.DEVNULL)
    work = tempfile.mkdtemp(prefix="kv-wine-bench-", dir=args.dir)
    try:
        if not os.path.exists(os.path.join(env["WINEPREFIX"], "system.reg")):
            subprocess.run(["wineboot", "-i"], check=True, timeout=600, **quiet)
        # One wineserver for all turns, and Wine's own processes started before the first.
        subprocess.run(["wineserver", "-p"], timeout=60, **quiet)
        src = os.path.join(work, "src")
        make_tree(src, args.files, args.folders)
        action = os.path.join(work, "mirror.ini")
        started = os.path.join(work, "started.record")
        env["KV_RECORD"] = win(started)

        def write_action(source, target):
            with open(action, "w", encoding="utf-16") as f:
                f.write(action_text(syncdirs={"SOURCEDIR": win(source), "TARGETDIR": win(target)},
                                    run={"FileName": win(recorder), "Operation": "open"}))

        def ours(target, source=src, program=exe):
            write_action(source, target)
            return run(["wine", program, win(action)], env)

        def xcopy(target, source=src):
            return run(["wine", "xcopy", win(source), win(target), "/E", "/D", "/Y", "/Q", "/I",
                        "/K"], env)

        sides = {"ours": ours, "xcopy": xcopy}
        if base_exe:
            sides["base"] = lambda target, source=src: ours(target, source, base_exe)
        tiny = os.path.join(work, "tiny")
        make_tree(tiny, 1, 1)
        for name, side in sides.items():  # the loader and both programs in the caches
            side(os.path.join(work, f"tiny-{name}"), tiny)
        warm(src)
        settle()
        print(f"{args.files} files in {args.folders} folders, in {work}; Wine prefix "
              f"{env['WINEPREFIX']}")

        fresh = {name: 0 for name in sides}
        targets = {name: os.path.join(work, f"{name}-dst") for name in sides}

        def first_turn(name):
            fresh[name] += 1
            target = os.path.join(work, f"{name}-first-{fresh[name]}")
            result = sides[name](target)
            copied = check_copy(src, target, exact=name != "xcopy")
            if fresh[name] == 1:  # the target of the unchanged turns
                os.rename(target, targets[name])
            return result + (copied,)

        first = turns(args.first_rounds, {name: (lambda n=name: first_turn(n)) for name in sides})
        copied = first["ours"][0][2]
        for name in sides:
            warm(targets[name])
        unchanged = turns(args.rounds, {name: (lambda n=name: sides[n](targets[n]))
                                        for name in sides})
        check_copy(src, targets["ours"], exact=True)
    finally:
        subprocess.run(["wineserver", "-k"], timeout=60, **quiet)
        session.stop()
        shutil.rmtree(work, ignore_errors=True)

    def line(title, results, goal):
        mine, theirs = median(results["ours"]), median(results["xcopy"])
        ratio = mine / theirs
        each = {side: " ".join(f"{s[0]:.3f}" for s in results[side]) for side in results}
        print(f"{title}: ours median {mine:.3f} s ({each['ours']}), xcopy median {theirs:.3f} s "
              f"({each['xcopy']}), ratio {ratio:.3f} (goal <= {goal})")
        if base_exe:
            other = median(results["base"])
            print(f"  {base_exe}: median {other:.3f} s ({each['base']}), ratio "
                  f"{other / theirs:.3f}, ours/it {mine / other:.3f}")
        return ratio <= goal

    ok = line("unchanged", unchanged, GOAL_UNCHANGED)
    ok &= line(f"first copy of {copied} files", first, GOAL_FIRST)
    return 1 if args.check and not ok else 0


if __name__ == "__main__":
    sys.exit(main())
