"""Fixtures for the desktop tests: an X server, a private session bus, a Wayland compositor,
the program under test, and window captures. Each test gets servers of its own."""

import os
import pathlib
import shutil
import signal
import subprocess
import sys
import time

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))
from action_file import write_action  # noqa: E402
from xsession import XSession, XSessionError  # noqa: E402

TITLE = "Run Kestrova"


def _stop(proc):
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


@pytest.fixture(scope="session")
def exe():
    path = pathlib.Path(os.environ.get("KV_EXE", ROOT / "build" / "KestrovaVers"))
    if not os.access(path, os.X_OK):
        pytest.fail(f"no program at {path} (build it first, or set KV_EXE)")
    return path


def base_env(tmp_path):
    """An environment with no display, no bus and an empty runtime folder of our own."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS",
                        "XAUTHORITY", "QT_QPA_PLATFORM", "QT_SCALE_FACTOR")}
    runtime = tmp_path / "runtime"
    runtime.mkdir(mode=0o700, exist_ok=True)
    env["XDG_RUNTIME_DIR"] = str(runtime)
    return env


class X:
    def __init__(self, session, env):
        self.session = session
        self.display = session.display
        self.env = env


@pytest.fixture
def xserver(tmp_path):
    """An X server of the test's own, with no window manager."""
    env = base_env(tmp_path)
    try:
        session = XSession(window_manager=False).start()
    except XSessionError as e:
        pytest.fail(f"cannot start the X server: {e}")
    env["DISPLAY"] = session.display
    env["QT_QPA_PLATFORM"] = "xcb"
    yield X(session, env)
    session.stop()


@pytest.fixture
def window_manager(xserver):
    """Openbox on the X server, for captures that show the window's frame."""
    try:
        yield xserver.session.start_window_manager()
    except XSessionError as e:
        pytest.fail(f"cannot start the window manager: {e}")


class Bus:
    def __init__(self, address, proc):
        self.address = address
        self.proc = proc


@pytest.fixture
def session_bus():
    proc = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                             "--print-address=1"], stdout=subprocess.PIPE, text=True)
    address = proc.stdout.readline().strip()
    if not address:
        _stop(proc)
        pytest.fail("dbus-daemon did not start")
    yield Bus(address, proc)
    _stop(proc)


def wait_window(env, timeout=20.0, name=TITLE):
    """The id of the visible window with this title, once it is mapped."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{name}$"],
                               env=env, capture_output=True, text=True)
        ids = found.stdout.split()
        if ids:
            return int(ids[0])
        time.sleep(0.05)
    raise AssertionError(f'no window "{name}" within {timeout} s')


def window_geometry(env, wid):
    out = subprocess.run(["xwininfo", "-id", str(wid)], env=env, capture_output=True,
                         text=True, check=True).stdout
    values = {}
    for line in out.splitlines():
        key, _, value = line.strip().partition(":")
        values[key] = value.strip()
    return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]),
            int(values["Width"]), int(values["Height"]))


class Image:
    """An RGB picture read from ImageMagick's PPM output."""

    def __init__(self, ppm):
        fields = []
        pos = 0
        while len(fields) < 4:
            while ppm[pos:pos + 1].isspace():
                pos += 1
            if ppm[pos:pos + 1] == b"#":
                pos = ppm.index(b"\n", pos)
                continue
            end = pos
            while not ppm[end:end + 1].isspace():
                end += 1
            fields.append(ppm[pos:end])
            pos = end
        assert fields[0] == b"P6" and fields[3] == b"255", fields
        self.width, self.height = int(fields[1]), int(fields[2])
        self.data = ppm[pos + 1:pos + 1 + self.width * self.height * 3]

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return self.data[i], self.data[i + 1], self.data[i + 2]

    def ink_box(self, left, top, right, bottom, threshold=90):
        """The bounding box (left, top, right, bottom, exclusive) of the pixels in the region
        that stand out from their row's most common colour, or None."""
        box = None
        for y in range(top, bottom):
            row = [self.pixel(x, y) for x in range(left, right)]
            counts = {}
            for p in row:
                counts[p] = counts.get(p, 0) + 1
            background = max(counts, key=counts.get)
            for i, p in enumerate(row):
                if sum(abs(a - b) for a, b in zip(p, background)) > threshold:
                    x = left + i
                    if box is None:
                        box = [x, y, x + 1, y + 1]
                    else:
                        box = [min(box[0], x), min(box[1], y), max(box[2], x + 1),
                               max(box[3], y + 1)]
        return box


def capture(env, wid, path=None, frame=False):
    """The window's pixels as on screen; also written to path as PNG when given."""
    args = ["import", "-window", str(wid)] + (["-frame"] if frame else [])
    ppm = subprocess.run(args + ["-depth", "8", "ppm:-"], env=env, capture_output=True,
                         check=True).stdout
    if path is not None:
        subprocess.run(args + [str(path)], env=env, check=True)
    return Image(ppm)


def stable_capture(env, wid, settle=0.4, timeout=10.0):
    """A capture that no longer changes over `settle` seconds."""
    deadline = time.monotonic() + timeout
    last = capture(env, wid)
    while time.monotonic() < deadline:
        time.sleep(settle)
        now = capture(env, wid)
        if now.data == last.data:
            return now
        last = now
    raise AssertionError("the window kept changing")


def write_action_file(folder, entries, wait_file=0, wait=0, run=None):
    """A versions folder holding the entries, an empty local folder, and the action file."""
    versions, local = folder / "versions", folder / "local"
    versions.mkdir(parents=True)
    local.mkdir()
    for name in entries:
        (versions / name).write_text(f"new {name}\n")
    started = folder / "started.txt"
    program = folder / "program.sh"
    program.write_text(f'#!/bin/sh\necho "$@" > "{started}"\n')
    program.chmod(0o755)
    action = write_action(folder / "action.ini",
                          setup={"VERSFOLDER": f"{versions}/", "LOCALFOLDER": f"{local}/",
                                 "WaitTimeFile": wait_file, "WaitTime": wait},
                          files=entries, run={"FileName": run or program, "Parameters": "done"},
                          encoding="utf-8")
    return action, started


def wait_file(path, timeout=5.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if path.exists() and path.stat().st_size:
            return True
        time.sleep(0.05)
    return False


def demo(folder, **waits):
    """The README's demo in folder/demo; returns the action file and the local folder."""
    env = dict(os.environ)
    if "wait_file" in waits:
        env["KV_DEMO_WAIT_FILE"] = str(waits["wait_file"])
    if "wait" in waits:
        env["KV_DEMO_WAIT"] = str(waits["wait"])
    subprocess.run(["sh", str(HERE.parent.parent / "tools" / "make_demo.sh"), str(folder / "demo")], env=env,
                   check=True)
    return folder / "demo" / "demo.ini", folder / "demo" / "local"


def screenshot_dir():
    """Where the README's screenshots go when they are being refreshed, else None."""
    path = os.environ.get("KV_SCREENSHOT_DIR")
    return pathlib.Path(path) if path else None


def have(*programs):
    return all(shutil.which(p) for p in programs)
