"""The README's pictures: the progress window in the middle of the demo, and the help screen,
under Openbox on Xvfb. KV_SCREENSHOT_DIR=docs writes them there (tools/screenshots.sh)."""

import subprocess
import time

from conftest import (capture, demo, screenshot_dir, stable_capture, wait_file, wait_window,
                      window_geometry)


def save(env, wid, name, frame=False):
    folder = screenshot_dir()
    if folder is not None:
        folder.mkdir(parents=True, exist_ok=True)
        capture(env, wid, folder / name, frame=frame)


def test_progress_window_in_the_middle_of_the_demo(exe, xserver, window_manager, tmp_path):
    # Entries take 2.5 s each: from 2.5 s to 5 s the second of three is done.
    action, local = demo(tmp_path, wait_file=2500, wait=200)
    env = xserver.env
    proc = subprocess.Popen([str(exe), str(action)], env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True)
    try:
        wid = wait_window(env)
        shown = time.monotonic()
        x, y, width, height = window_geometry(env, wid)
        assert (width, height) == (395, 74)
        assert (x, y) == ((1366 - 395) // 2, (768 - 74) // 2)
        time.sleep(max(0.0, shown + 3.3 - time.monotonic()))
        stable_capture(env, wid, settle=0.3, timeout=1.2)
        save(env, wid, "progress-window.png")
        assert proc.wait(30) == 0, proc.stdout.read()
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    assert wait_file(local / "started.txt")


def test_help_screen_closes_like_any_window(exe, xserver, window_manager, tmp_path):
    env = xserver.env
    proc = subprocess.Popen([str(exe), "/?"], env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True)
    try:
        wid = wait_window(env, name="Vers - Program Help ")
        _, _, width, height = window_geometry(env, wid)
        assert (width, height) == (1366 // 2, 768 // 2)  # the help view fills the client area
        stable_capture(env, wid)
        save(env, wid, "help-screen.png", frame=True)
        subprocess.run(["wmctrl", "-i", "-c", hex(wid)], env=env, check=True)
        assert proc.wait(10) == 0, proc.stdout.read()
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
