"""Fixtures for the end-to-end tests: one X display with a window manager for the session,
and per test a folder with a recording stand-in for the launched program."""

import os
import pathlib
import sys

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent))
from program_run import Program, read_record  # noqa: E402
from xsession import XSession, XSessionError, attach_screenshot  # noqa: E402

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


class Kv(Program):
    """A test's folder, the recorder in it, and starting the program on the X display."""

    def __init__(self, x, tmp):
        super().__init__(tmp, EXE)
        self.x = x
        self.record = tmp / "record.out"

    def start(self, *args, exe=None, cwd=None, env=None):
        return self.spawn([exe or self.exe, *args], cwd,
                          self.x.env(KV_RECORD=str(self.record), **(env or {})))

    def recorded(self, timeout=10):
        """(working folder, arguments) of the started recorder, or None if it never ran."""
        return read_record(self.record, timeout, interval=0.02)


@pytest.fixture
def kv(x, tmp_path):
    helper = Kv(x, tmp_path)
    yield helper
    helper.cleanup()


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    attach_screenshot(item, outcome.get_result())
