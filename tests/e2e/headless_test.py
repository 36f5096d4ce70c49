"""The real executable where no display can be had (a login script, an ssh session): the same
update and launch without a window, what a box would say on standard error, the help text on
standard output, and never a wait for a user who is not there."""

import contextlib
import os
import signal
import socket
import subprocess
import time

import pytest

from conftest import Kv
from help_test import TEXT
from xsession import XSession, wait_until


def dead_display():
    """An X display number that nothing serves on this machine."""
    for number in range(4000 + os.getpid() % 1000, 6000):
        if not os.path.exists(f"/tmp/.X11-unix/X{number}") and \
                not os.path.exists(f"/tmp/.X{number}-lock"):
            return f":{number}"
    pytest.skip("no free display number")


class NoDisplay:
    """Stands in for the X session: an environment without a display, or with a dead one."""

    def __init__(self, runtime, **display):
        self.runtime, self.display = runtime, display

    def env(self, **extra):
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE",
                            "DBUS_SESSION_BUS_ADDRESS", "XAUTHORITY")}
        env["XDG_RUNTIME_DIR"] = str(self.runtime)
        env.update(self.display)
        env.update({k: v for k, v in extra.items() if v is not None})
        return env


@contextlib.contextmanager
def stopped_x_display(runtime):
    """A display whose server takes connections and never answers them."""
    session = XSession(window_manager=False).start()
    try:
        session.signal_server(signal.SIGSTOP)
        yield {"DISPLAY": session.display}
    finally:
        session.stop()


@contextlib.contextmanager
def stopped_wayland_compositor(runtime):
    """The socket of a compositor that is stopped: the kernel takes connections, nobody reads."""
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as listening:
        listening.bind(str(runtime / "wayland-kv"))
        listening.listen(16)
        yield {"WAYLAND_DISPLAY": "wayland-kv"}


def plain(**display):
    return lambda runtime: contextlib.nullcontext(display)


SETTINGS = {
    "no-display": plain(),
    "dead-x-display": lambda runtime: contextlib.nullcontext({"DISPLAY": dead_display()}),
    "dead-wayland-socket": plain(WAYLAND_DISPLAY="kv-no-such-compositor"),
    "qt-offscreen": plain(QT_QPA_PLATFORM="offscreen"),
    "qt-xcb-on-dead-display":
        lambda runtime: contextlib.nullcontext({"QT_QPA_PLATFORM": "xcb",
                                                "DISPLAY": dead_display()}),
    "stopped-x-display": stopped_x_display,
    "stopped-wayland-compositor": stopped_wayland_compositor,
}


@pytest.fixture(params=list(SETTINGS), ids=list(SETTINGS))
def nodisplay(request, tmp_path):
    runtime = tmp_path / "runtime"
    runtime.mkdir(mode=0o700)
    with SETTINGS[request.param](runtime) as display:
        helper = Kv(NoDisplay(runtime, **display), tmp_path)
        yield helper
        helper.cleanup()


def run(kv, *args, timeout=20):
    """Exit code, standard output and standard error of one start, which must end by itself."""
    started = time.monotonic()
    done = subprocess.run([str(kv.exe), *map(str, args)], cwd=str(kv.tmp),
                          env=kv.x.env(KV_RECORD=str(kv.record)), stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=timeout)
    return done.returncode, done.stdout.decode(), done.stderr.decode(), time.monotonic() - started


def test_update_and_launch_without_a_window(nodisplay):
    kv = nodisplay
    vers, local = kv.tmp / "vers", kv.tmp / "local"
    vers.mkdir()
    local.mkdir()
    (vers / "app.dat").write_text("new")
    (vers / "tree").mkdir()
    (vers / "tree" / "a.txt").write_text("mirrored")
    action = kv.action_file(setup=dict(VERSFOLDER=f"{vers}/", LOCALFOLDER=f"{local}/"),
                            files=["app.dat"],
                            syncdirs=dict(SOURCEDIR=vers / "tree", TARGETDIR=local / "tree"),
                            run=dict(FileName=kv.recorder, Parameters="one two",
                                     Directory=local, Operation="open"))
    code, out, err, _ = run(kv, action)
    assert code == 0, err
    # Qt's tries at a display are no news to anyone here.
    assert (out, err) == ("", "")
    assert (local / "app.dat").read_text() == "new"
    assert (local / "tree" / "a.txt").read_text() == "mirrored"
    assert kv.recorded() == (str(local), ["one", "two"])


def test_missing_action_file_is_told_on_standard_error_and_ends_at_once(nodisplay):
    kv = nodisplay
    missing = kv.tmp / "no such.ini"
    code, out, err, seconds = run(kv, missing, timeout=10)
    assert code == 0
    assert out == ""
    assert err == (f"Error: Файл {missing} не найден.\n\n"
                   "Наиболее вероятная причина - неисправность компьютерной сети \n"
                   'Проверьте доступность сетевого каталога: ""\n')
    assert seconds < 5
    assert kv.recorded(timeout=0.5) is None


def test_application_error_is_told_on_standard_error_with_exit_code_1(nodisplay):
    kv = nodisplay
    # A mask entry makes the versions folder current; one that is missing ends the run.
    action = kv.action_file(setup=dict(VERSFOLDER=f"{kv.tmp}/missing/", LOCALFOLDER=f"{kv.tmp}/"),
                            files=["*.dll"])
    code, out, err, _ = run(kv, action, timeout=10)
    assert code == 1
    assert out == ""
    lines = err.split("\n")
    assert lines[0].startswith("Application Error: Exception EInOutError in module KestrovaVers"
                               " at "), err
    assert lines[1] and lines[2:] == [""], err
    assert kv.recorded(timeout=0.5) is None


@pytest.mark.parametrize("switch", ["/?", "-h"])
def test_help_switch_prints_the_help_text(nodisplay, switch):
    code, out, err, _ = run(nodisplay, switch, timeout=10)
    assert code == 0, err
    assert err == ""
    assert out.split("\n") == TEXT["KestrovaVers"] + [""]


SIGNAL_DISPOSITION = """#!/bin/sh
grep '^SigIgn:' /proc/self/status > "$KV_RECORD"
"""


def closed_pipe():
    """The writing end of a pipe whose reader has gone."""
    read, write = os.pipe()
    os.close(read)
    return write


@pytest.mark.parametrize("case, closed, code", [
    ("help", "stdout", 0),
    ("missing-action-file", "stderr", 0),
    ("application-error", "stderr", 1),
    ("update-and-launch", "both", 0),
])
def test_output_nobody_reads_is_dropped_and_the_exit_code_stays(tmp_path, case, closed, code):
    runtime = tmp_path / "runtime"
    runtime.mkdir(mode=0o700)
    kv = Kv(NoDisplay(runtime), tmp_path)
    launched = kv.tmp / "bin" / "signals.sh"
    launched.write_text(SIGNAL_DISPOSITION)
    launched.chmod(0o755)
    args = {
        "help": ["/?"],
        "missing-action-file": [kv.tmp / "missing.ini"],
        "application-error": [lambda: kv.action_file(
            setup=dict(VERSFOLDER=f"{kv.tmp}/missing/", LOCALFOLDER=f"{kv.tmp}/"),
            files=["*.dll"])],
        "update-and-launch": [lambda: kv.action_file(run=dict(FileName=launched,
                                                              Operation="open"))],
    }[case]
    args = [a() if callable(a) else a for a in args]
    pipe = closed_pipe()
    streams = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
    for name in ("stdout", "stderr") if closed == "both" else (closed,):
        streams[name] = pipe
    try:
        done = subprocess.run([str(kv.exe), *map(str, args)], cwd=str(kv.tmp),
                              env=kv.x.env(KV_RECORD=str(kv.record)), stdin=subprocess.DEVNULL,
                              timeout=20, **streams)
    finally:
        os.close(pipe)
    assert done.returncode == code
    if case == "update-and-launch":
        # The started program writes to its pipes as any other would: SIGPIPE ends it.
        assert wait_until(lambda: kv.record.exists() and kv.record.read_text(), 10)
        ignored = int(kv.record.read_text().split()[1], 16)
        assert not ignored & (1 << (signal.SIGPIPE - 1)), kv.record.read_text()
