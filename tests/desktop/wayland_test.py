"""The program as a Wayland client: under a headless compositor it runs the demo to the end."""

import subprocess
import time

import pytest

from conftest import _stop, base_env, demo, have, wait_file

SOCKET = "wayland-kv"


@pytest.fixture
def weston(tmp_path):
    if not have("weston"):
        pytest.fail("weston is not installed (Debian package weston)")
    env = base_env(tmp_path)
    socket = tmp_path / "runtime" / SOCKET
    log = tmp_path / "weston.log"
    proc = subprocess.Popen(["weston", "--backend=headless-backend.so", f"--socket={SOCKET}",
                             "--idle-time=0", "--width=1366", "--height=768"],
                            env=env, stdout=open(log, "w"), stderr=subprocess.STDOUT)
    deadline = time.monotonic() + 20
    while not socket.exists():
        if proc.poll() is not None or time.monotonic() > deadline:
            _stop(proc)
            pytest.fail("weston did not start: " + log.read_text())
        time.sleep(0.05)
    env["WAYLAND_DISPLAY"] = SOCKET
    env["QT_QPA_PLATFORM"] = "wayland"
    yield env
    _stop(proc)


def test_demo_runs_to_the_end_under_wayland(exe, weston, tmp_path):
    action, local = demo(tmp_path, wait_file=100, wait=200)
    run = subprocess.run([str(exe), str(action)], env=weston, timeout=60, capture_output=True,
                         text=True)
    assert run.returncode == 0, run.stderr
    # Qt falls back to nothing here: no X display is known, so this really was Wayland.
    assert "DISPLAY" not in weston
    assert "Could not load the Qt platform plugin" not in run.stderr, run.stderr
    assert wait_file(local / "started.txt")
    assert (local / "started.txt").read_text() == (
        f"started in: {local}\nargument: --greeting\nargument: hello from KestrovaVers\n")
    assert (local / "readme.txt").read_text() == "version 2 of the read-me\n"
    assert (local / "one.dll").exists() and (local / "two.dll").exists()
    assert not (local / ".hidden.dll").exists()
    assert (local / "data" / "images" / "logo.png").exists()
