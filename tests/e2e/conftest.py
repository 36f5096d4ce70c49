"""Fixtures for the end-to-end tests: one X display with a window manager for the session,
and per test a folder with a recording stand-in for the launched program."""

import os
import pathlib
import shutil
import subprocess
import time

import pytest

import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent))
from action_file import action_text  # noqa: E402
from program_run import Run  # noqa: E402
from xsession import XSession, XSessionError, attach_screenshot, wait_until  # noqa: E402

HERE = pathlib.Path(__file__).resolve().parent
REPO = HERE.parents[1]
EXE = pathlib.Path(os.environ.get("KV_EXE", REPO / "build" / "KestrovaVers")).resolve()


@pytest.fixture(scope="session")
def x():
    if not EXE.is_file():
        pytest.exit(f"no executable at {EXE} (build it, or set KV_EXE)", returncode=2)
    try:
        session = XSession().start()
    except XSessionError as e:
        pytest.exit(f"cannot start the X session: {e}", returncode=2)
    yield session
    session.stop()


class Kv:
    """A test's folder, the recorder in it, and starting the program."""

    def __init__(self, x, tmp):
        self.x = x
        self.tmp = tmp
        self.exe = EXE
        self.record = tmp / "record.out"
        bin_dir = tmp / "bin"
        bin_dir.mkdir()
        self.recorder = bin_dir / "recorder.sh"
        shutil.copy(HERE / "recorder.sh", self.recorder)
        self.recorder.chmod(0o755)
        self.runs = []

    def action_file(self, path=None, run=None, setup=None, files=(), syncdirs=None):
        """An action file (UTF-8 with its byte-order mark); `run` defaults to the recorder."""
        path = pathlib.Path(path or self.tmp / "action.ini")
        run = dict(FileName=str(self.recorder), Operation="open") if run is None else run
        path.write_text(action_text(setup=setup, files=files, syncdirs=syncdirs, run=run),
                        encoding="utf-8-sig")
        return path

    def start(self, *args, exe=None, cwd=None, env=None):
        log = self.tmp / f"run{len(self.runs)}.log"
        with open(log, "wb") as out:
            proc = subprocess.Popen([str(exe or self.exe), *map(str, args)],
                                    cwd=str(cwd or self.tmp),
                                    env=self.x.env(KV_RECORD=str(self.record), **(env or {})),
                                    stdin=subprocess.DEVNULL, stdout=out, stderr=out)
        run = Run(self, proc, log)
        self.runs.append(run)
        return run

    def recorded(self, timeout=10):
        """(working folder, arguments) of the started recorder, or None if it never ran."""
        if not wait_until(self.record.exists, timeout):
            return None
        fields = self.record.read_bytes().split(b"\0")
        assert fields[-1] == b"", "record not NUL-terminated"
        fields = [f.decode("utf-8", "surrogateescape") for f in fields[:-1]]
        return fields[0], fields[1:]

    def cleanup(self):
        for run in self.runs:
            if run.running():
                run.proc.kill()
                run.proc.wait()


@pytest.fixture
def kv(x, tmp_path):
    helper = Kv(x, tmp_path)
    yield helper
    helper.cleanup()


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    attach_screenshot(item, outcome.get_result())
