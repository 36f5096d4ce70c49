"""Fixtures of the fault tests: a folder per test with the recording program, runs as an
unprivileged user, and notes that each test leaves for the summary at the end."""

import os
import sys

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import kvfault  # noqa: E402
import notes  # noqa: E402 - kvfault puts tests/ on the path


@pytest.fixture(scope="session")
def exe():
    path = kvfault.exe_path()
    if not os.access(path, os.X_OK):
        pytest.exit(f"no executable at {path} (build it, or set KV_EXE)", returncode=2)
    return path


@pytest.fixture
def kv(exe):
    helper = kvfault.Kv(exe=exe)
    yield helper
    helper.cleanup()


@pytest.fixture
def kv_user(exe):
    """Runs as an unprivileged user: as root, the user nobody through setpriv; otherwise the
    user the tests run as, who is unprivileged already."""
    user = kvfault.NOBODY if os.geteuid() == 0 else None
    helper = kvfault.Kv(exe=exe, user=user)
    yield helper
    helper.cleanup()


note, pytest_terminal_summary, _ = notes.plugin("what the fault tests saw")
