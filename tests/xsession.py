"""An X display for tests and benchmarks: Xvfb with openbox, and the tools to look at it.

As a command, runs one program on a display of its own and ends the display after it:
    python3 tests/xsession.py run [--size WIDTHxHEIGHT] -- COMMAND [ARGUMENT...]

Windows are found and read with xdotool, xwininfo and xprop, closed with wmctrl (the
window manager then sends WM_DELETE_WINDOW, as a user's close would), and keys are sent
with xdotool, all from the Debian packages xvfb, openbox, xdotool, x11-utils and wmctrl; the
clipboard is read with xclip.
"""

import os
import pathlib
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SCREEN_WIDTH, SCREEN_HEIGHT = 1366, 768


class XSessionError(RuntimeError):
    pass


def wait_until(predicate, timeout, interval=0.02):
    """The predicate's first true value, or None after `timeout` seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            return None
        time.sleep(interval)


class Geometry:
    def __init__(self, x, y, width, height, frame):
        self.x, self.y, self.width, self.height = x, y, width, height
        self.frame = frame  # left, right, top, bottom, as _NET_FRAME_EXTENTS gives them

    @property
    def outer(self):
        left, right, top, bottom = self.frame
        return (self.x - left, self.y - top, self.width + left + right, self.height + top + bottom)

    def centred_on(self, width, height, slack=1):
        """The outer rectangle, frame included, is in the middle of a screen of that size."""
        left, top, outer_width, outer_height = self.outer
        return (abs(left - (width - outer_width) / 2) <= slack and
                abs(top - (height - outer_height) / 2) <= slack)

    def __repr__(self):
        return f"Geometry(client {self.x},{self.y} {self.width}x{self.height}, frame {self.frame})"


class XSession:
    """Xvfb on a free display with openbox managing it (or, told so, with none: then
    start_window_manager() adds it later)."""

    def __init__(self, width=SCREEN_WIDTH, height=SCREEN_HEIGHT, window_manager=True):
        tools = ("Xvfb", "openbox", "xdotool", "xwininfo", "xprop", "wmctrl", "xmessage")
        for tool in tools if window_manager else ("Xvfb", "xprop"):
            if not shutil.which(tool):
                raise XSessionError(f"{tool} is missing (apt-get install xvfb openbox xdotool "
                                    "x11-utils wmctrl)")
        self.width, self.height = width, height
        self.window_manager = window_manager
        self.display = None  # Xvfb picks a free one
        self.runtime_dir = tempfile.mkdtemp(prefix="kv-xdg-")
        os.chmod(self.runtime_dir, 0o700)
        self._procs = []
        self._log = open(os.path.join(self.runtime_dir, "x.log"), "wb")

    # Environment for programs on this display: no session bus unless a test gives one, and a
    # runtime folder of our own without a bus socket in it.
    def env(self, **extra):
        env = {k: v for k, v in os.environ.items()
               if k not in ("DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM",
                            "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION")}
        env.pop("DISPLAY", None)
        if self.display:
            env["DISPLAY"] = self.display
        env["XDG_RUNTIME_DIR"] = self.runtime_dir
        env.update({k: v for k, v in extra.items() if v is not None})
        return env

    def start(self):
        read, write = os.pipe()
        try:
            self._spawn(["Xvfb", "-displayfd", str(write), "-screen", "0",
                         f"{self.width}x{self.height}x24", "-nolisten", "tcp", "-noreset"],
                        pass_fds=(write,))
        finally:
            os.close(write)
        with os.fdopen(read) as f:
            number = f.readline().strip()
        if not number:
            self.stop()
            raise XSessionError("Xvfb did not start")
        self.display = ":" + number
        if not wait_until(lambda: self._ok(["xprop", "-root", "_NET_SUPPORTED"]) is not None, 10):
            self.stop()
            raise XSessionError(f"Xvfb did not come up on {self.display}")
        if self.window_manager:
            self.start_window_manager()
        return self

    def start_window_manager(self):
        self._spawn(["openbox", "--sm-disable"])
        if not wait_until(self._wm_running, 10):
            self.stop()
            raise XSessionError("openbox did not start")
        self._check_frames()
        return self

    def signal_server(self, sig):
        """Sends the X server a signal: SIGSTOP hangs it, SIGKILL takes it away."""
        self._procs[0].send_signal(sig)

    def stop(self):
        for proc in reversed(self._procs):
            if proc.poll() is None:
                proc.send_signal(signal.SIGCONT)  # a stopped one takes no SIGTERM
                proc.terminate()
                try:
                    proc.wait(5)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
        self._procs = []
        self._log.close()
        shutil.rmtree(self.runtime_dir, ignore_errors=True)

    def _spawn(self, cmd, pass_fds=()):
        proc = subprocess.Popen(cmd, env=self.env(), stdout=self._log, stderr=self._log,
                                stdin=subprocess.DEVNULL, pass_fds=pass_fds)
        self._procs.append(proc)
        return proc

    def _ok(self, cmd, timeout=10):
        """The command's output, or None when it fails."""
        try:
            done = subprocess.run(cmd, env=self.env(), capture_output=True, timeout=timeout)
        except subprocess.TimeoutExpired:
            return None
        return done.stdout.decode("utf-8", "replace") if done.returncode == 0 else None

    def _wm_running(self):
        out = self._ok(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"]) or ""
        return "window id" in out and "_NET_FRAME_EXTENTS" in (
            self._ok(["xprop", "-root", "_NET_SUPPORTED"]) or "")

    def _check_frames(self):
        """The window manager must draw frames: a plain decorated window gets frame extents."""
        # A probe that does not show in time is tried again before giving up: on a loaded
        # machine one was once seen never to appear.
        for attempt in range(3):
            probe = self._spawn(["xmessage", "-name", "kv-frame-probe", "-title",
                                 "kv-frame-probe", "probe"])
            window = wait_until(lambda: self.find_windows("^kv-frame-probe$"), 10)
            if window:
                break
            self._end_probe(probe)
        else:
            raise XSessionError("frame probe window did not appear")
        try:
            extents = wait_until(lambda: self.frame_extents(window[0]) != (0, 0, 0, 0) and
                                 self.frame_extents(window[0]), 5)
            if not extents or extents[2] == 0:
                raise XSessionError(f"openbox draws no frame (extents {extents})")
            self.decorated_extents = extents
        finally:
            self._end_probe(probe)

    def _end_probe(self, probe):
        probe.terminate()
        probe.wait()
        self._procs.remove(probe)

    # Windows.
    def find_windows(self, name_regex, pid=None, visible=True):
        cmd = ["xdotool", "search"]
        if visible:
            cmd.append("--onlyvisible")
        if pid is not None:
            # Without --all, xdotool takes windows that meet any one condition.
            cmd += ["--all", "--pid", str(pid)]
        cmd += ["--name", name_regex]
        out = self._ok(cmd)
        return [int(w) for w in out.split()] if out else []

    def wait_window(self, name_regex, pid=None, timeout=10):
        found = wait_until(lambda: self.find_windows(name_regex, pid), timeout)
        return found[0] if found else None

    def window_name(self, window):
        """The title exactly, blanks at its ends included."""
        out = self._ok(["xdotool", "getwindowname", str(window)])
        return out[:-1] if out and out.endswith("\n") else out

    def frame_extents(self, window):
        out = self._ok(["xprop", "-id", str(window), "_NET_FRAME_EXTENTS"]) or ""
        m = re.search(r"=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)", out)
        return tuple(int(v) for v in m.groups()) if m else (0, 0, 0, 0)

    def geometry(self, window):
        out = self._ok(["xwininfo", "-id", str(window)])
        if out is None:
            return None
        values = {}
        for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height",
                    "Map State"):
            m = re.search(rf"^\s*{key}:\s*(\S+)", out, re.M)
            values[key] = m.group(1) if m else None
        geometry = Geometry(int(values["Absolute upper-left X"]),
                            int(values["Absolute upper-left Y"]), int(values["Width"]),
                            int(values["Height"]), self.frame_extents(window))
        geometry.viewable = values["Map State"] == "IsViewable"
        return geometry

    def active_window(self):
        out = self._ok(["xdotool", "getactivewindow"])
        return int(out) if out and out.strip().isdigit() else None

    def press(self, window, key="Return"):
        """Gives the window the focus and types a key into it, as a user would."""
        if self._ok(["xdotool", "windowactivate", "--sync", str(window)]) is None:
            self._ok(["xdotool", "windowfocus", "--sync", str(window)])
        wait_until(lambda: self.active_window() == window, 2)
        # The toolkit takes the focus in a moment after the window manager gives it.
        time.sleep(0.1)
        self._ok(["xdotool", "key", "--clearmodifiers", key])

    def dismiss(self, window, key="Return", tries=5):
        """Types the key into the window until it goes away; False if it never does."""
        for _ in range(tries):
            self.press(window, key)
            if wait_until(lambda: not self._viewable(window), 2):
                return True
        return False

    def _viewable(self, window):
        out = self._ok(["xwininfo", "-id", str(window)])
        return out is not None and "IsViewable" in out

    def keys(self, *keys):
        """Types keys into whatever has the focus now, without activating anything first."""
        return self._ok(["xdotool", "key", "--clearmodifiers", *keys]) is not None

    def click(self, window, x, y, button=1):
        """A mouse click at x, y inside the window's client area."""
        return self._ok(["xdotool", "mousemove", "--window", str(window), str(x), str(y),
                         "click", str(button)]) is not None

    def prop(self, window, name):
        """A property's value as xprop prints it after "=" or ":", or None when it is unset."""
        out = self._ok(["xprop", "-id", str(window), name]) or ""
        m = re.match(rf"{re.escape(name)}\([^)]*\)\s*[=:]\s?(.*)", out, re.S)
        return m.group(1).strip() if m else None

    def size_hints(self, window):
        """WM_NORMAL_HINTS as {"minimum": (w, h), "maximum": (w, h), ...}."""
        out = self._ok(["xprop", "-id", str(window), "WM_NORMAL_HINTS"]) or ""
        return {m.group(1): (int(m.group(2)), int(m.group(3)))
                for m in re.finditer(r"specified (\w+) size: (\d+) by (\d+)", out)}

    def clipboard(self, selection="clipboard"):
        """The selection's text as its owner gives it (UTF-8), or None when nobody owns it."""
        if not shutil.which("xclip"):
            raise XSessionError("xclip is missing (apt-get install xclip)")
        out = None
        try:
            done = subprocess.run(["xclip", "-o", "-selection", selection, "-t", "UTF8_STRING"],
                                  env=self.env(), capture_output=True, timeout=5)
            if done.returncode == 0:
                out = done.stdout.decode("utf-8")
        except subprocess.TimeoutExpired:
            pass
        return out

    def wmctrl(self, *args):
        """Asks the window manager through wmctrl; False when wmctrl fails."""
        return self._ok(["wmctrl", *args]) is not None

    def close(self, window):
        """A close request through the window manager (WM_DELETE_WINDOW), not a kill."""
        if self._ok(["wmctrl", "-i", "-c", hex(window)]) is None:
            raise XSessionError(f"wmctrl could not close {window:#x}")

    def pixels(self, x, y, width, height):
        """Rows of (r, g, b) of a screen area as the X server has it; None without python3-xlib."""
        try:
            from Xlib import X, display
        except ImportError:
            return None
        d = display.Display(self.display)
        try:
            data = d.screen().root.get_image(x, y, width, height, X.ZPixmap, 0xFFFFFFFF).data
        finally:
            d.close()
        stride = len(data) // height
        return [[(data[row * stride + 4 * col + 2], data[row * stride + 4 * col + 1],
                  data[row * stride + 4 * col]) for col in range(width)]
                for row in range(height)]

    def screenshot(self, path):
        """The whole screen as an image, where ImageMagick can read the display."""
        if shutil.which("convert"):
            return self._ok(["convert", "x:root", path]) is not None
        return False


SHOTS = pathlib.Path(os.environ.get("KV_E2E_SHOTS", "/tmp/kv-e2e-shots"))


def attach_screenshot(item, report, prefix=""):
    """After a failed test that used the session fixture `x`: the screen saved in SHOTS and
    named in the report."""
    if report.when != "call" or not report.failed or "x" not in item.fixturenames:
        return
    session = item.funcargs.get("x")
    if not session:
        return
    SHOTS.mkdir(parents=True, exist_ok=True)
    # Parameters such as "/?" make poor file names, and ImageMagick reads "[...]" and "?" in a
    # name as its own syntax: other characters become _ and their code.
    name = item.name.replace("[", "-").replace("]", "")
    name = re.sub(r"[^\w.-]", lambda m: f"_{ord(m.group()):x}", name)
    shot = SHOTS / f"{prefix}{name}.png"
    if session.screenshot(str(shot)):
        report.sections.append(("screenshot", str(shot)))


def main(argv):
    """`run [--size WxH] -- COMMAND...`: the command's exit status, on a display of its own."""
    if "--" not in argv or argv[:1] != ["run"]:
        print(f"usage: {sys.argv[0]} run [--size WIDTHxHEIGHT] -- COMMAND [ARGUMENT...]",
              file=sys.stderr)
        return 2
    options, command = argv[1:argv.index("--")], argv[argv.index("--") + 1:]
    width, height = SCREEN_WIDTH, SCREEN_HEIGHT
    if options[:1] == ["--size"] and len(options) == 2:
        width, height = (int(v) for v in options[1].split("x"))
    elif options or not command:
        return main([])
    # A stop from outside ends the display too.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(128 + signal.SIGTERM))
    try:
        session = XSession(width, height).start()
    except XSessionError as e:
        print(f"xsession.py: cannot start the X session: {e}", file=sys.stderr)
        return 1
    try:
        return subprocess.run(command, env=session.env()).returncode
    finally:
        session.stop()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
