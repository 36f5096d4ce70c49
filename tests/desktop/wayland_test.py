"""The program as a Wayland client: under a headless compositor it runs the demo to the end."""

import subprocess
import time

import pytest

from conftest import _stop, base_env, demo, have, wait_file, write_action_file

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


def test_error_box_is_a_dialog_of_the_progress_window(exe, weston, tmp_path):
    """The compositor places a box over its parent; the client's protocol log shows the
    parent it was given (weston keeps where it put the windows to itself). No Qt platform is
    named: with no X display to be had, the compositor is found all the same."""
    env = dict(weston, WAYLAND_DEBUG="client")
    del env["QT_QPA_PLATFORM"]
    log = tmp_path / "client.log"
    with open(log, "w") as out:
        proc = subprocess.Popen([str(exe), str(tmp_path / "missing.ini")], env=env,
                                stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT)
    try:
        deadline = time.monotonic() + 20
        while 'set_title("Error")' not in log.read_text(errors="replace"):
            assert proc.poll() is None, log.read_text(errors="replace")[-3000:]
            assert time.monotonic() < deadline, "no box came up"
            time.sleep(0.05)
        time.sleep(0.2)  # the rest of the box's requests
    finally:
        _stop(proc)
    titles, parents = {}, {}
    for line in log.read_text(errors="replace").splitlines():
        if "-> xdg_toplevel@" not in line:
            continue
        request = line.split("-> xdg_toplevel@", 1)[1]
        toplevel, _, call = request.partition(".")
        if call.startswith("set_title("):
            titles[toplevel] = call[len('set_title("'):-2]
        elif call.startswith("set_parent("):
            parent = call[len("set_parent("):-1]
            parents[toplevel] = parent.removeprefix("xdg_toplevel@")
    boxes = [t for t, title in titles.items() if title == "Error"]
    assert boxes, titles
    assert [titles.get(parents.get(box)) for box in boxes] == ["Run Kestrova"], (titles, parents)


def test_window_carries_the_entrys_app_id_when_started_through_a_link(exe, weston, tmp_path):
    """Docks match a Wayland window to its entry by the app id, whatever name the program
    was started by."""
    link = tmp_path / "upd"
    link.symlink_to(exe)
    action, started = write_action_file(tmp_path, ["a.txt"])
    env = dict(weston, WAYLAND_DEBUG="client")
    run = subprocess.run([str(link), str(action)], env=env, timeout=60, capture_output=True,
                         text=True)
    assert run.returncode == 0, run.stderr[-3000:]
    assert wait_file(started)
    app_ids = {line.split(".set_app_id(", 1)[1].split(")", 1)[0]
               for line in run.stderr.splitlines() if "-> xdg_toplevel@" in line
               and ".set_app_id(" in line}
    assert app_ids == {'"kestrovavers"'}, run.stderr[-3000:]
