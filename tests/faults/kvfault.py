"""Helpers of the fault tests: starting the real program headless, action files, file states.

Imported by the tests and by full_disk.py, which may run on its own inside a mount namespace.
"""

import hashlib
import os
import pathlib
import re
import resource
import shutil
import signal
import subprocess
import tempfile
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent))
from action_file import write_action  # noqa: E402,F401
from program_run import Program, read_log, read_record  # noqa: E402

HERE = pathlib.Path(__file__).resolve().parent
REPO = HERE.parents[1]
NOBODY = 65534

# ".<name>.kvtmp-" and six letters or digits: the temporary file of a copy in progress.
TEMP = re.compile(rb"^\..*\.kvtmp-[A-Za-z0-9]{6}$", re.S)


def exe_path():
    return pathlib.Path(os.environ.get("KV_EXE", REPO / "build" / "KestrovaVers")).resolve()


def sanitized(exe):
    """Whether the program is built with AddressSanitizer, whose memory use says nothing
    about the program's own."""
    with open(exe, "rb") as f:
        while chunk := f.read(8 << 20):
            if b"__asan_init" in chunk:
                return True
    return False


def random_file(path, size):
    """A file of `size` random bytes; returns its SHA-256."""
    digest = hashlib.sha256()
    with open(path, "wb") as f:
        left = size
        while left:
            chunk = os.urandom(min(left, 8 << 20))
            digest.update(chunk)
            f.write(chunk)
            left -= len(chunk)
    return digest.hexdigest()


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        while chunk := f.read(8 << 20):
            digest.update(chunk)
    return digest.hexdigest()


def state(path):
    """(SHA-256, size, last-write time in ns) of a regular file, or None when there is none."""
    try:
        st = os.stat(path, follow_symlinks=False)
    except FileNotFoundError:
        return None
    if not os.path.isfile(path):
        return ("not a file", st.st_mode, None)
    return (sha256(path), st.st_size, st.st_mtime_ns)


def temporaries(root):
    """Every temporary file of ours below `root` (bytes paths)."""
    found = []
    for folder, dirs, files in os.walk(os.fsencode(root)):
        found += [os.path.join(folder, n) for n in files + dirs if TEMP.match(n)]
    return found


def files_below(root):
    """Relative paths (bytes) of every file below `root`."""
    out = set()
    root = os.fsencode(root)
    for folder, _, files in os.walk(root):
        for n in files:
            out.add(os.path.relpath(os.path.join(folder, n), root))
    return out


def phase_action(kv, phase, versions, local, name="app.bin"):
    """An action file that brings `name` from `versions` into `local` in the copy phase, or
    mirrors the one folder into the other ("mirror")."""
    if phase == "copy":
        return write_action(kv.base / "action.ini", files=[name], run=kv.run_spec(),
                            setup={"VERSFOLDER": f"{versions}/", "LOCALFOLDER": f"{local}/"})
    return write_action(kv.base / "action.ini", run=kv.run_spec(),
                        syncdirs={"SOURCEDIR": versions, "TARGETDIR": local})


def set_times(root, ns):
    for folder, _, files in os.walk(root):
        for n in files:
            os.utime(os.path.join(folder, n), ns=(ns, ns))


class Result:
    def __init__(self, code, seconds, maxrss_kb, record, output):
        self.code, self.seconds, self.maxrss_kb = code, seconds, maxrss_kb
        self.record, self.output = record, output

    @property
    def launched(self):
        return self.record is not None

    def __repr__(self):
        return (f"exit {self.code}, {self.seconds:.2f} s, peak {self.maxrss_kb} KiB, "
                f"launched {self.launched}")


class Kv(Program):
    """A folder for one test, with the recording program that the runs launch.

    With `user` set (a uid, as root only), the program runs as that user through setpriv; the
    folder is then made reachable for it. `wrap` comes before everything in each command line
    (e.g. nsenter into a network namespace); `env` adds to the program's environment.
    """

    def __init__(self, base=None, user=None, exe=None, wrap=(), env=None):
        base = pathlib.Path(base or tempfile.mkdtemp(prefix="kv-faults-",
                                                     dir=os.environ.get("KV_FAULT_DIR")))
        base.mkdir(parents=True, exist_ok=True)
        super().__init__(base, exe or exe_path())
        self.base = self.tmp
        self.user = user
        self.wrap, self.extra_env = list(wrap), dict(env or {})
        self.records = self.base / "records"
        self.records.mkdir(exist_ok=True)
        self.home = self.base / "home"
        self.home.mkdir(exist_ok=True)
        self.runtime = self.base / "runtime"
        self.runtime.mkdir(mode=0o700, exist_ok=True)
        self.count = 0
        if user is not None:
            self.base.chmod(0o755)
            for p in (self.records, self.home, self.runtime):
                os.chown(p, user, user)
            self.records.chmod(0o777)
            if not self._user_can_run(self.exe):
                copy = self.bin / self.exe.name
                shutil.copy(self.exe, copy)
                self.exe = copy

    def _user_can_run(self, path):
        return subprocess.run(self.prefix() + ["test", "-x", str(path)]).returncode == 0

    def prefix(self):
        if self.user is None:
            return self.wrap
        return self.wrap + ["setpriv", f"--reuid={self.user}", f"--regid={self.user}",
                            "--clear-groups"]

    def env(self, record):
        # Headless: Qt's offscreen platform needs no X server. No session bus is named, so the
        # taskbar progress sends nothing.
        return {
            "PATH": "/usr/local/bin:/usr/bin:/bin",
            "HOME": str(self.home),
            "LANG": "C.UTF-8",
            "QT_QPA_PLATFORM": "offscreen",
            "XDG_RUNTIME_DIR": str(self.runtime),
            "KV_RECORD": str(record),
            **self.extra_env,
        }

    def start(self, *args, cwd=None, rlimit_nofile=None, gate=None, umask=None):
        """Starts one run; returns (process, record path, started). With `gate`, the program
        waits (spinning, so that several start within microseconds) until that file exists.
        `rlimit_nofile` is the soft open-file limit, or a pair (soft, hard)."""
        self.count += 1
        record = self.records / f"run{self.count}.out"
        log = open(self.records / f"run{self.count}.log", "wb")

        def limits():
            if rlimit_nofile:
                soft, hard = (rlimit_nofile if isinstance(rlimit_nofile, tuple)
                              else (rlimit_nofile, resource.getrlimit(resource.RLIMIT_NOFILE)[1]))
                resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))
            if umask is not None:
                os.umask(umask)

        wait = ["sh", "-c", 'until [ -e "$0" ]; do :; done; exec "$@"', str(gate)] if gate else []
        proc = subprocess.Popen(self.prefix() + wait + [str(self.exe), *map(str, args)],
                                cwd=str(cwd or self.base), env=self.env(record),
                                stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                preexec_fn=limits if rlimit_nofile or umask is not None
                                else None)
        log.close()
        proc.kv_record = record
        proc.kv_log = self.records / f"run{self.count}.log"
        return proc, record, time.monotonic()

    def finish(self, proc, started, timeout=120, launch_timeout=10):
        """Waits for the run; its exit code, time, peak memory and the launch's record."""
        deadline = started + timeout
        while True:
            pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
            if pid:
                break
            if time.monotonic() > deadline:
                proc.kill()
                proc.wait()
                raise AssertionError(f"the run did not end within {timeout} s:\n"
                                     + read_log(proc.kv_log))
            time.sleep(0.005)
        seconds = time.monotonic() - started
        proc.returncode = os.waitstatus_to_exitcode(status)
        record = read_record(proc.kv_record, launch_timeout if proc.returncode == 0 else 0)
        return Result(proc.returncode, seconds, usage.ru_maxrss, record, read_log(proc.kv_log))

    def run(self, *args, timeout=120, launch_timeout=10, **kw):
        proc, _, started = self.start(*args, **kw)
        return self.finish(proc, started, timeout, launch_timeout)

    def cleanup(self):
        super().cleanup()
        remove_tree(self.base)


def remove_tree(path):
    """Removes a test's folder, also where a test took the permissions away, however deep."""
    subprocess.run(["chmod", "-R", "u+rwX", str(path)], capture_output=True)
    subprocess.run(["rm", "-rf", str(path)], capture_output=True)


def open_files(pid):
    """The paths of the files that process `pid` holds open."""
    out = []
    try:
        for fd in os.listdir(f"/proc/{pid}/fd"):
            try:
                out.append(os.readlink(f"/proc/{pid}/fd/{fd}"))
            except OSError:
                pass
    except OSError:
        pass
    return out


def stop_and_kill(proc, dest_roots):
    """Stops the process, notes whether it was writing a temporary file below one of
    `dest_roots` at that moment, then kills it with SIGKILL. Returns None when the process had
    already ended, else True or False (mid-copy or not)."""
    try:
        os.kill(proc.pid, signal.SIGSTOP)
    except ProcessLookupError:
        return None
    # A zombie has no open files left; it ended on its own.
    with open(f"/proc/{proc.pid}/stat") as f:
        if f.read().rsplit(")", 1)[1].split()[0] == "Z":
            return None
    links = open_files(proc.pid)
    roots = [str(r) + "/" for r in dest_roots]
    writing = any(
        any(link.startswith(r) for r in roots) and ("(deleted)" in link or ".kvtmp-" in link)
        for link in links)
    os.kill(proc.pid, signal.SIGKILL)
    return writing


def wait_for_open(pid, path, timeout=10):
    """Waits until process `pid` holds `path` open; False if it ends or the time runs out."""
    path = str(path)
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        links = open_files(pid)
        if path in links:
            return True
        if not os.path.exists(f"/proc/{pid}/fd"):
            return False
        time.sleep(0.0005)
    return False


def wait_for_data(pid, source, folder, size, timeout=60):
    """Waits until process `pid` has written `size` bytes into a file below `folder` (a
    temporary), or no longer holds `source` open: the end of a copy's reading."""
    source, folder = str(source), str(folder).rstrip("/") + "/"
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        held = False
        try:
            fds = os.listdir(f"/proc/{pid}/fd")
        except OSError:
            return
        for fd in fds:
            try:
                link = os.readlink(f"/proc/{pid}/fd/{fd}")
                if link == source:
                    held = True
                elif link.startswith(folder) and os.stat(f"/proc/{pid}/fd/{fd}").st_size >= size:
                    return
            except OSError:
                pass
        if not held:
            return
        time.sleep(0.0005)
