"""One start of the program under test: its process, its output and its windows."""

import subprocess
import time

import pytest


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
        try:
            return self.log.read_text(errors="replace")
        except OSError:
            return ""
