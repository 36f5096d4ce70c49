"""KestrovaVers.exe at 144 and 192 DPI (the prefix's LogPixels, in a prefix of its own): the
progress window, the help screen and the error box laid out at that scale. Each window's
picture goes to the test's folder; KV_SCREENSHOT_DIR=docs writes the help screen at 192 DPI
there (tools/screenshots.sh)."""

import os
import pathlib
import re
import shutil
import subprocess

import pytest

from conftest import PROBE, REPO, Kv, wine_env, win
from wine_test import HELP, NOT_FOUND, PROGRESS, dismiss, statics
from xsession import SCREEN_HEIGHT, SCREEN_WIDTH


@pytest.fixture(scope="module")
def scaled_prefix(x, tmp_path_factory):
    prefix = tmp_path_factory.mktemp("dpi") / "prefix"
    env = wine_env(x, WINEPREFIX=str(prefix))
    subprocess.run([str(REPO / "tools" / "wine_prefix.sh")], env=env, check=True, timeout=600,
                   stdin=subprocess.DEVNULL)
    yield env
    subprocess.run(["wineserver", "-k"], env=env, timeout=60, stderr=subprocess.DEVNULL)
    shutil.rmtree(prefix, ignore_errors=True)


def set_dpi(env, dpi):
    """The prefix's DPI, read by the programs started after its server has ended; the server
    and Wine's own processes started anew before the test's first look."""
    quiet = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run(["wine", "reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels",
                    "/t", "REG_DWORD", "/d", str(dpi), "/f"], env=env, check=True, timeout=120,
                   **quiet)
    subprocess.run(["wineserver", "-k"], env=env, timeout=60, **quiet)
    subprocess.run(["wineserver", "-w"], env=env, timeout=60, **quiet)
    subprocess.run(["wineserver", "-p"], env=env, timeout=60, **quiet)
    subprocess.run(["wine", str(PROBE), "list"], env=env, timeout=300, **quiet)


class ScaledKv(Kv):
    def __init__(self, x, tmp, env):
        super().__init__(x, tmp)
        self.prefix_env = env

    def env(self):
        return dict(super().env(), WINEPREFIX=self.prefix_env["WINEPREFIX"])


def snap(kv, title, name, frame=False):
    """The window's picture in the test's folder, as on screen."""
    wid = kv.x_window(f"^{re.escape(title)}$")
    assert wid, f"no {title!r} window on the display"
    path = kv.tmp / name
    subprocess.run(["import", "-window", str(wid)] + (["-frame"] if frame else []) + [str(path)],
                   env=kv.x.env(), check=True, timeout=60)
    return path


def inside(child, width, height):
    x, y, w, h = child["client_rect"]
    return x >= 0 and y >= 0 and x + w <= width and y + h <= height


@pytest.mark.parametrize("dpi", [144, 192])
def test_windows_and_boxes_are_laid_out_at_the_screens_dpi(x, scaled_prefix, tmp_path, dpi):
    set_dpi(scaled_prefix, dpi)
    kv = ScaledKv(x, tmp_path, scaled_prefix)
    at = lambda v: (v * dpi + 48) // 96  # noqa: E731 (MulDiv)
    try:
        # The progress window during a pause, then the box that a missing action file brings
        # up over it.
        folder = kv.tmp / "app"
        folder.mkdir()
        shutil.copy(kv.exe, folder / "upd.exe")
        missing = kv.tmp / "missing.ini"
        (folder / "upd.ini").write_bytes(
            f"[path]\r\nPauseOnStart = 4\r\nACTIONSFILE={win(missing)}\r\n".encode())
        run = kv.start(exe=folder / "upd.exe")
        form = kv.window(PROGRESS, until=lambda w: any(
            t.startswith("Ожидание загрузки системы") for t in statics(w)))
        assert form, kv.describe(run)
        assert form["client"][2:] == [at(395), at(74)]
        bars = [c for c in form["children"] if c["class"].lower() == "msctls_progress32"]
        assert bars[0]["client_rect"] == [at(10), at(34), at(377), at(21)]
        label = [c for c in form["children"] if c["class"].lower() == "static"][0]
        assert label["client_rect"][:2] == [at(8), at(8)]
        assert at(13) <= label["client_rect"][3] <= at(13) * 3 // 2  # one line of its font
        snap(kv, PROGRESS, f"progress-{dpi}dpi.png")

        box = kv.window("Error", until=lambda w: len(statics(w)) >= 2)
        assert box, kv.describe(run)
        assert NOT_FOUND.format(path=win(missing), drive="Z:") in statics(box)
        width, height = box["client"][2:]
        texts = [c for c in box["children"] if c["class"].lower() in ("static", "button")]
        assert all(inside(c, width, height) for c in texts), texts
        left, top, w, h = box["rect"]
        assert 0 <= left and left + w <= SCREEN_WIDTH and 0 <= top and top + h <= SCREEN_HEIGHT
        snap(kv, "Error", f"error-box-{dpi}dpi.png", frame=True)
        dismiss(kv, "Error")
        assert run.wait(20) == 0

        # The help screen: half the screen, its view filling the client area.
        run = kv.start("/?")
        window = kv.window(HELP, until=lambda w: any(
            c["class"].lower() == "edit" and (c["text"] or "").count("\r\n") >= 107
            for c in w["children"]))
        assert window, kv.describe(run)
        assert window["client"][2:] == [SCREEN_WIDTH // 2, SCREEN_HEIGHT // 2]
        edit = [c for c in window["children"] if c["class"].lower() == "edit"][0]
        assert edit["client_rect"] == [0, 0, SCREEN_WIDTH // 2, SCREEN_HEIGHT // 2]
        shot = snap(kv, HELP, f"help-screen-{dpi}dpi.png", frame=True)
        if dpi == 192 and os.environ.get("KV_SCREENSHOT_DIR"):
            docs = pathlib.Path(os.environ["KV_SCREENSHOT_DIR"])
            docs.mkdir(parents=True, exist_ok=True)
            shutil.copy(shot, docs / "help-screen-windows-192dpi.png")
        kv.x.close(kv.x_window(f"^{re.escape(HELP)}$"))
        assert run.wait(20) == 0
    finally:
        kv.cleanup()
