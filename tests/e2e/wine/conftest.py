"""Fixtures for the end-to-end tests of KestrovaVers.exe under Wine: the X session of the
Linux tests (Xvfb with openbox), a Wine prefix, and per test a folder with the recording
program that the action files start."""

import json
import os
import pathlib
import shutil
import subprocess
import sys
import time

import pytest

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))
sys.path.insert(0, str(HERE.parent.parent))

import program_run  # noqa: E402
from xsession import XSession, XSessionError, attach_screenshot, wait_until  # noqa: E402

REPO = HERE.parents[2]
BUILD = pathlib.Path(os.environ.get("KV_WIN_BUILD", REPO / "build-win")).resolve()
EXE = BUILD / "KestrovaVers.exe"
RECORDER = BUILD / "kv_wine_recorder.exe"
PROBE = BUILD / "kv_wine_probe.exe"


def win(path):
    """A Linux path as Wine's drive Z: shows it."""
    return "Z:" + str(path).replace("/", "\\")


def wine_env(x, **extra):
    env = x.env(WINEPREFIX=os.environ.get("WINEPREFIX", str(BUILD / "wineprefix")),
                WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    env.update({k: v for k, v in extra.items() if v is not None})
    return env


@pytest.fixture(scope="session")
def x():
    for f in (EXE, RECORDER, PROBE):
        if not f.is_file():
            pytest.exit(f"no {f.name} in {BUILD} (run tools/build_windows.sh, or set "
                        "KV_WIN_BUILD)", returncode=2)
    if not shutil.which("wine"):
        pytest.exit("wine is missing (apt-get install wine wine64)", returncode=2)
    try:
        session = XSession().start()
    except XSessionError as e:
        pytest.exit(f"cannot start the X session: {e}", returncode=2)
    env = wine_env(session)
    quiet = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        subprocess.run([str(REPO / "tools" / "wine_prefix.sh")], env=env, check=True,
                       timeout=600, stdin=subprocess.DEVNULL)
        # One wineserver for the whole session, and Wine's own processes started once, so
        # that no test pays for them.
        subprocess.run(["wineserver", "-p"], env=env, timeout=60, **quiet)
        subprocess.run(["wine", str(PROBE), "list"], env=env, timeout=120, **quiet)
        yield session
    finally:
        # Only the wineserver of this prefix, which the tests started.
        subprocess.run(["wineserver", "-k"], env=env, timeout=60, **quiet)
        session.stop()


class Run(program_run.Run):
    """One start of a Windows program under Wine, which starts slower."""

    wait_timeout = 30


class Kv(program_run.Program):
    """A test's folder, the recorder in it, starting the program and reading its windows."""

    run_class = Run
    encoding = "utf-16"

    def __init__(self, x, tmp):
        super().__init__(tmp, EXE, recorder=RECORDER, name="recorder.exe")
        self.x = x
        self.record = tmp / "record.jsonl"

    def path(self, path):
        return win(path)

    def env(self):
        return wine_env(self.x, KV_RECORD=win(self.record))

    def start(self, *args, exe=None, cwd=None):
        """The program started by Wine with these arguments (Wine quotes them as needed)."""
        return self.spawn(["wine", exe or self.exe, *args], cwd, self.env())

    def start_raw(self, command_line, exe=None, cwd=None):
        """The program started with exactly this command line (CreateProcessW)."""
        return self.spawn(["wine", PROBE, "start", win(exe or self.exe), command_line], cwd,
                          self.env())

    def recorded(self, timeout=15):
        """The started recorder's records (command line, argv, cwd, show), or None."""
        if not wait_until(lambda: self.record.exists() and self.record.stat().st_size > 0,
                          timeout):
            return None
        time.sleep(0.2)  # the record is written in one piece; let it finish
        return [json.loads(line) for line in self.record.read_text("utf-8").splitlines()]

    def windows(self):
        """Every top-level window that Wine knows, as the probe reads it."""
        done = subprocess.run(["wine", str(PROBE), "list"], env=self.env(),
                              capture_output=True, timeout=60)
        return [json.loads(line) for line in done.stdout.decode("utf-8").splitlines()
                if line.startswith("{")]

    def window(self, title, timeout=20, until=None):
        """The first visible window titled exactly `title`, once it is there (and `until`
        holds for it)."""
        def find():
            self.seen = [w for w in self.windows() if w["text"] == title]
            for w in self.seen:
                if w["visible"] and (until is None or until(w)):
                    return w
            return None
        return wait_until(find, timeout, interval=0.3)

    def describe(self, run):
        """What the last look found, and the program's output, for a failure message."""
        return json.dumps(getattr(self, "seen", None), ensure_ascii=False)[:3000] + \
            "\n" + run.output()

    def x_window(self, title_regex, timeout=20):
        return self.x.wait_window(title_regex, timeout=timeout)


@pytest.fixture
def kv(x, tmp_path):
    helper = Kv(x, tmp_path)
    yield helper
    helper.cleanup()
    # A test that failed half-way may leave a Windows process behind in the prefix.
    if any(r.running() for r in helper.runs):
        subprocess.run(["wineserver", "-k"], env=helper.env(), timeout=60,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    attach_screenshot(item, outcome.get_result(), prefix="wine-")
