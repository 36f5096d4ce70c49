"""The program under test: a test's folder with a recording stand-in for the launched
program, the program's starts in it, and what the stand-in recorded. The end-to-end, Wine
and fault tests each add their way of starting it (an X display, Wine, headless)."""

import os
import pathlib
import shutil
import subprocess
import time

import pytest

from action_file import action_text

TESTS = pathlib.Path(__file__).resolve().parent
RECORDER_SH = TESTS / "e2e" / "recorder.sh"


class Run:
    wait_timeout = 20

    def __init__(self, kv, proc, log):
        self.kv, self.proc, self.log = kv, proc, log
        self.started = time.monotonic()

    @property
    def pid(self):
        return self.proc.pid

    def window(self, name_regex, timeout=10):
        return self.kv.x.wait_window(name_regex, pid=self.pid, timeout=timeout)

    def wait(self, timeout=None):
        timeout = timeout or self.wait_timeout
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            pytest.fail(f"the program did not end within {timeout} s; output:\n{self.output()}")

    def running(self):
        return self.proc.poll() is None

    def output(self):
        return read_log(self.log)


def read_log(path):
    try:
        return pathlib.Path(path).read_text(errors="replace")
    except OSError:
        return ""


def read_record(path, timeout, interval=0.01):
    """(working folder, arguments) that the recorder (recorder.sh) wrote, or None when it
    did not run within `timeout` seconds."""
    deadline = time.monotonic() + timeout
    while not os.path.exists(path):
        if time.monotonic() >= deadline:
            return None
        time.sleep(interval)
    fields = pathlib.Path(path).read_bytes().split(b"\0")
    assert fields[-1] == b"", "record not NUL-terminated"
    fields = [f.decode("utf-8", "surrogateescape") for f in fields[:-1]]
    return fields[0], fields[1:]


class Program:
    """A test's folder, the recorder in its bin/, and the runs started there.

    Subclasses say how the recorder gets there and how a path reads to the program."""

    run_class = Run
    encoding = "utf-8-sig"  # of the action files

    def __init__(self, folder, exe, recorder=RECORDER_SH, name=None):
        self.tmp = pathlib.Path(folder)
        self.exe = pathlib.Path(exe)
        self.bin = self.tmp / "bin"
        self.bin.mkdir(exist_ok=True)
        self.recorder = self.bin / (name or pathlib.Path(recorder).name)
        shutil.copy(recorder, self.recorder)
        self.recorder.chmod(0o755)
        self.runs = []

    def path(self, path):
        """A path as the program reads it."""
        return str(path)

    def run_spec(self):
        """The RUN section that starts the recorder."""
        return {"FileName": self.path(self.recorder), "Operation": "open"}

    def action_file(self, path=None, run=None, setup=None, files=(), syncdirs=None,
                    encoding=None):
        """An action file (with its byte-order mark unless told); `run` defaults to the
        recorder."""
        path = pathlib.Path(path or self.tmp / "action.ini")
        run = self.run_spec() if run is None else run
        path.write_text(action_text(setup=setup, files=files, syncdirs=syncdirs, run=run),
                        encoding=encoding or self.encoding)
        return path

    def spawn(self, cmd, cwd=None, env=None):
        """One run of `cmd`, its output in the folder's run<N>.log."""
        log = self.tmp / f"run{len(self.runs)}.log"
        with open(log, "wb") as out:
            proc = subprocess.Popen([str(c) for c in cmd], cwd=str(cwd or self.tmp), env=env,
                                    stdin=subprocess.DEVNULL, stdout=out, stderr=out)
        run = self.run_class(self, proc, log)
        self.runs.append(run)
        return run

    def cleanup(self):
        for run in self.runs:
            if run.running():
                run.proc.kill()
                run.proc.wait()
