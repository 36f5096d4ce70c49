"""The taskbar progress as docks see it: the launcher entry signal on the session bus."""

import os
import re
import signal
import subprocess
import time

from conftest import wait_file, wait_window, write_action_file

APP = "application://kestrovavers.desktop"
RULE = "type='signal',interface='com.canonical.Unity.LauncherEntry'"


def parse_updates(text):
    """The Update signals that dbus-monitor printed: (app uri, {property: value})."""
    updates = []
    for message in re.split(r"\n(?=\S)", text):
        if "member=Update" not in message.split("\n", 1)[0]:
            continue
        uri = re.search(r'^\s+string "([^"]*)"', message, re.M).group(1)
        props = {}
        for key, kind, value in re.findall(r'string "([^"]*)"\s*\n\s*variant\s+(\w+)\s+(\S+)',
                                           message):
            props[key] = {"double": float, "boolean": lambda v: v == "true",
                          "int64": int, "int32": int}.get(kind, str)(value)
        updates.append((uri, props))
    return updates


def monitor(bus, log):
    """dbus-monitor on the bus, returned once it is seen to print what it is watching."""
    proc = subprocess.Popen(["dbus-monitor", "--address", bus.address, RULE],
                            stdout=open(log, "w"), stderr=subprocess.STDOUT)
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        subprocess.run(["dbus-send", f"--address={bus.address}", "--type=signal", "/probe",
                        "com.canonical.Unity.LauncherEntry.Probe", "string:probe"], check=True)
        time.sleep(0.1)
        if "member=Probe" in log.read_text():
            return proc
    proc.kill()
    raise AssertionError("dbus-monitor shows nothing")


def states(updates):
    """The indicator's successive states (visible, progress) for our entry, repeats dropped:
    each signal may carry only what changed."""
    seq = []
    visible, progress = False, None
    for uri, props in updates:
        assert uri == APP, uri
        visible = props.get("progress-visible", visible)
        progress = props.get("progress", progress)
        state = (visible, round(progress, 6) if visible and progress is not None else None)
        if not seq or seq[-1] != state:
            seq.append(state)
    return seq


def test_copy_of_four_entries_shows_quarters_then_off(exe, xserver, session_bus, tmp_path):
    action, started = write_action_file(tmp_path, ["a.txt", "b.txt", "c.txt", "d.txt"])
    log = tmp_path / "monitor.log"
    mon = monitor(session_bus, log)
    try:
        env = dict(xserver.env, DBUS_SESSION_BUS_ADDRESS=session_bus.address)
        run = subprocess.run([str(exe), str(action)], env=env, timeout=60,
                             capture_output=True, text=True)
        assert run.returncode == 0, run.stderr
        time.sleep(0.5)  # the last signals are on their way to the monitor
    finally:
        mon.terminate()
        mon.wait(5)
    updates = parse_updates(log.read_text())
    assert states(updates) == [(True, 0.0), (True, 0.25), (True, 0.5), (True, 0.75),
                               (True, 1.0), (False, None)], log.read_text()
    for name in "abcd":
        assert (tmp_path / "local" / f"{name}.txt").read_text() == f"new {name}.txt\n"
    assert wait_file(started)


def leftovers(mark):
    """Command lines of the processes that carry the mark, which are then ended."""
    left = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                if f"KV_TEST_MARK={mark}".encode() not in f.read().split(b"\0"):
                    continue
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                left.append(f.read().replace(b"\0", b" ").decode(errors="replace"))
            os.kill(int(pid), signal.SIGTERM)
        except (OSError, ProcessLookupError):
            continue
    return left


def run_without_bus(exe, xserver, args, answer_box=None):
    """A run with no bus address and an empty runtime folder: its exit code and what it left
    running. answer_box: the title of a message box to answer with Return."""
    mark = f"kv-no-bus-{os.getpid()}-{time.monotonic_ns()}"
    env = dict(xserver.env, KV_TEST_MARK=mark)
    assert "DBUS_SESSION_BUS_ADDRESS" not in env
    assert not os.listdir(env["XDG_RUNTIME_DIR"])
    proc = subprocess.Popen([str(exe), *args], env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    try:
        if answer_box:
            wid = wait_window(env, name=answer_box)
            subprocess.run(["xdotool", "windowfocus", "--sync", str(wid), "key", "Return"],
                           env=env, check=True)
        code = proc.wait(60)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    time.sleep(0.3)
    return code, leftovers(mark)


def test_no_bus_known_the_run_ends_normally_and_autolaunches_none(exe, xserver, tmp_path):
    # With a display and no address, libdbus would start a bus of its own (dbus-launch),
    # which outlives the program.
    action, started = write_action_file(tmp_path, ["a.txt", "b.txt"])
    code, left = run_without_bus(exe, xserver, [str(action)])
    assert code == 0
    assert wait_file(started) and started.read_text() == "done\n"
    assert (tmp_path / "local" / "b.txt").exists()
    assert not left, f"left running by the run: {left}"


def test_no_bus_known_the_message_box_autolaunches_none(exe, xserver, tmp_path):
    code, left = run_without_bus(exe, xserver, [str(tmp_path / "missing.ini")],
                                 answer_box="Error")
    assert code == 0
    assert not left, f"left running by the run: {left}"
