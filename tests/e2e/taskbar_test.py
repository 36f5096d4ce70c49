"""Taskbar progress: the launcher entry signals the program sends on the session bus."""

import os
import re
import shutil
import subprocess
import time

import pytest

from xsession import wait_until

pytestmark = pytest.mark.skipif(not shutil.which("dbus-daemon") or not shutil.which("dbus-monitor"),
                                reason="needs dbus-daemon and dbus-monitor (Debian dbus)")


class Bus:
    """A private session bus and a monitor that records the launcher entry signals on it."""

    def __init__(self, socket_path, env):
        self.address = f"unix:path={socket_path}"
        self.daemon = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--print-address=1",
             f"--address={self.address}"], env=env, stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL)
        self.daemon.stdout.readline()
        self.log = socket_path.parent / "monitor.txt"
        with open(self.log, "wb") as out:
            self.monitor = subprocess.Popen(
                ["dbus-monitor", "--address", self.address,
                 "type='signal',interface='com.canonical.Unity.LauncherEntry'"],
                env=env, stdout=out, stderr=subprocess.DEVNULL)
        assert wait_until(lambda: "NameAcquired" in self.log.read_text(), 5), "no monitor"

    def updates(self):
        """(app uri, progress, visible) of every Update signal, in order."""
        text = self.log.read_text()
        found = []
        for block in re.split(r"^signal ", text, flags=re.M):
            if "member=Update" not in block:
                continue
            uri = re.search(r'^\s*string "(application://[^"]*)"', block, re.M)
            progress = re.search(r'string "progress"\s*variant\s+double (\S+)', block)
            visible = re.search(r'string "progress-visible"\s*variant\s+boolean (\w+)', block)
            found.append((uri and uri.group(1), progress and float(progress.group(1)),
                          visible and visible.group(1) == "true"))
        return found

    def stop(self):
        for proc in (self.monitor, self.daemon):
            proc.terminate()
            proc.wait()


@pytest.mark.parametrize("found_by", ["DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"])
def test_copy_phase_shows_progress_on_the_taskbar_button(kv, tmp_path, found_by):
    runtime = tmp_path / "runtime"
    runtime.mkdir(mode=0o700)
    bus = Bus(runtime / "bus", kv.x.env())
    try:
        env = ({"DBUS_SESSION_BUS_ADDRESS": bus.address} if found_by == "DBUS_SESSION_BUS_ADDRESS"
               else {"XDG_RUNTIME_DIR": str(runtime)})
        (tmp_path / "vers").mkdir()
        (tmp_path / "local").mkdir()
        action = kv.action_file(
            setup=dict(VERSFOLDER=f"{tmp_path}/vers/", LOCALFOLDER=f"{tmp_path}/local/"),
            files=["a", "b", "c", "d"])
        run = kv.start(action, env=env)
        assert run.wait() == 0, run.output()
        assert kv.recorded() is not None
        uri = "application://kestrovavers.desktop"
        expected = [(uri, p, True) for p in (0.0, 0.25, 0.5, 0.75, 1.0)]
        # The removal is the last signal; its progress value means nothing.
        assert wait_until(lambda: len(bus.updates()) >= 6, 5), bus.updates()
        updates = bus.updates()
        assert updates[:5] == expected
        assert [(u, v) for u, _, v in updates[5:]] == [(uri, False)]
    finally:
        bus.stop()


def test_no_taskbar_traffic_without_copy_phase(kv, tmp_path):
    runtime = tmp_path / "runtime"
    runtime.mkdir(mode=0o700)
    bus = Bus(runtime / "bus", kv.x.env())
    try:
        run = kv.start(kv.action_file(), env={"DBUS_SESSION_BUS_ADDRESS": bus.address})
        assert run.wait() == 0, run.output()
        assert kv.recorded() is not None
        time.sleep(0.3)
        assert bus.updates() == []
    finally:
        bus.stop()


def bus_processes_on(display):
    """dbus-launch and dbus-daemon processes started for this X display."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                name = os.path.basename(f.read().split(b"\0")[0]).decode(errors="replace")
            with open(f"/proc/{pid}/environ", "rb") as f:
                env = f.read().split(b"\0")
        except OSError:
            continue
        if name in ("dbus-launch", "dbus-daemon") and f"DISPLAY={display}".encode() in env:
            found.append((int(pid), name))
    return found


@pytest.mark.skipif(not shutil.which("dbus-launch"), reason="autolaunch needs dbus-launch")
def test_no_bus_is_autolaunched_where_none_is_known(kv):
    # No DBUS_SESSION_BUS_ADDRESS and no bus socket in XDG_RUNTIME_DIR: neither the taskbar
    # progress nor the toolkit's accessibility may start a bus of their own.
    (kv.tmp / "vers").mkdir()
    action = kv.action_file(setup=dict(VERSFOLDER=f"{kv.tmp}/vers/", LOCALFOLDER=f"{kv.tmp}/"),
                            files=["a", "b"])
    before = set(bus_processes_on(kv.x.display))
    run = kv.start(action)
    assert run.wait() == 0, run.output()
    assert kv.recorded() is not None
    assert set(bus_processes_on(kv.x.display)) - before == set()
