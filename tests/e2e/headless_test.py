"""The real executable where no display can be had (a login script, an ssh session): the same
update and launch without a window, what a box would say on standard error, the help text on
standard output, and never a wait for a user who is not there."""

import os
import subprocess
import time

import pytest

from conftest import Kv
from help_test import TEXT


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


SETTINGS = {
    "no-display": lambda: {},
    "dead-x-display": lambda: {"DISPLAY": dead_display()},
    "dead-wayland-socket": lambda: {"WAYLAND_DISPLAY": "kv-no-such-compositor"},
    "qt-offscreen": lambda: {"QT_QPA_PLATFORM": "offscreen"},
    "qt-xcb-on-dead-display": lambda: {"QT_QPA_PLATFORM": "xcb", "DISPLAY": dead_display()},
}


@pytest.fixture(params=list(SETTINGS), ids=list(SETTINGS))
def nodisplay(request, tmp_path):
    runtime = tmp_path / "runtime"
    runtime.mkdir(mode=0o700)
    helper = Kv(NoDisplay(runtime, **SETTINGS[request.param]()), tmp_path)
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
