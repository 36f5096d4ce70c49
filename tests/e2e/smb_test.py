"""Versions folders, mirrored trees and action files on a share that is not mounted, read
through the SMB helper: here the fake helper of platform/testing, which serves a local folder
as //kv-e2e-server/share. A run from the share must leave the same files with the same times
as a run from the folder itself."""

import os
import pathlib
import socket

import pytest

from conftest import REPO, Kv
from headless_test import NoDisplay, run

FAKE_HELPER = REPO / "platform" / "testing" / "fake_smb_helper.py"
SHARE = "//kv-e2e-server/share"


def computer_name():
    return socket.gethostname().split(".")[0].upper()[:15]


@pytest.fixture
def kv(tmp_path):
    runtime = tmp_path / "runtime"
    runtime.mkdir(mode=0o700)
    helper = Kv(NoDisplay(runtime), tmp_path)
    yield helper
    helper.cleanup()


def env(kv, helper):
    return dict(KESTROVAVERS_SMB_HELPER=str(helper), FAKE_SMB_ROOT=str(kv.tmp / "servers"),
                FAKE_SMB_LOG=str(kv.tmp / "requests.log"))


def versions(kv):
    """The share's folder here, with what a new version brings."""
    share = kv.tmp / "servers" / "kv-e2e-server" / "share"
    vers = share / "vers"
    (vers / "data" / "sub" / "deeper").mkdir(parents=True)
    files = {"app.dat": "new app", "lib.so": "lib", "other.so": "other",
             f"x-{computer_name()}.cfg": "mine", "x-OTHER.cfg": "not mine",
             ".hidden.so": "hidden", "data/a.txt": "a", "data/.h": "h",
             "data/sub/b.txt": "b" * 100_000, "data/sub/deeper/c.txt": "c"}
    for i, (name, text) in enumerate(sorted(files.items())):
        path = vers / name
        path.write_text(text)
        t = 1_600_000_000_123_456_700 + i * 1_000_000_000  # 100-ns steps, not whole seconds
        os.utime(path, ns=(t, t))
    return share, vers


def tree(folder):
    """Every file below `folder`: its content and last-write time in nanoseconds."""
    return {str(p.relative_to(folder)): (p.read_bytes(), p.stat().st_mtime_ns)
            for p in sorted(pathlib.Path(folder).rglob("*")) if p.is_file()}


def action(kv, path, vers, local, log=None):
    setup = dict(VERSFOLDER=f"{vers}/", LOCALFOLDER=f"{local}/")
    if log:
        setup["LOGFILE"] = log
    return kv.action_file(path, setup=setup,
                          files=["app.dat", "*.so", "*[COMPUTERNAME]*.cfg", "missing.dat"],
                          syncdirs=dict(SOURCEDIR=f"{vers}/data", TARGETDIR=local / "data"))


def test_copy_and_mirroring_from_the_share_match_the_folder(kv):
    share, vers = versions(kv)
    here, there = kv.tmp / "from-folder", kv.tmp / "from-share"
    for local in (here, there):
        local.mkdir()
        (local / "app.dat").write_text("old")
        os.utime(local / "app.dat", (1_500_000_000, 1_500_000_000))
    code, _, err, _ = run_with(kv, action(kv, kv.tmp / "local.ini", vers, here))
    assert code == 0, err
    # The action file itself lies on the share, named the Windows way.
    action(kv, share / "VersAction.ini", "\\\\kv-e2e-server\\share\\vers", there,
           log=kv.tmp / "run.log")
    code, _, err, _ = run_with(kv, "\\\\kv-e2e-server\\share\\VersAction.ini")
    assert code == 0, err
    assert kv.recorded() is not None
    assert tree(there) == tree(here)
    assert set(tree(there)) == {"app.dat", "lib.so", "other.so", f"x-{computer_name()}.cfg",
                                "data/a.txt", "data/sub/b.txt", "data/sub/deeper/c.txt"}
    log = (kv.tmp / "run.log").read_text()
    assert "copied \\\\kv-e2e-server\\share\\vers/app.dat → " in log
    assert "not in the versions folder: \\\\kv-e2e-server\\share\\vers/missing.dat" in log
    assert "compared 3, copied 3, failed 0" in log

    # Unchanged: a second run copies nothing, as the times came over exactly, and reads no
    # file but the action file.
    before = len((kv.tmp / "requests.log").read_text().splitlines())
    code, _, err, _ = run_with(kv, f"{SHARE}/VersAction.ini")
    assert code == 0, err
    assert (kv.tmp / "run.log").read_text().count("compared 3, copied 0, failed 0") == 1
    requests = (kv.tmp / "requests.log").read_text().splitlines()[before:]
    assert [r.split(" ", 1)[1] for r in requests if " R " in r] == \
        [f"R smb:{SHARE}/VersAction.ini"]


def test_without_a_helper_the_share_is_unreachable(kv):
    share, vers = versions(kv)
    action(kv, share / "VersAction.ini", f"{SHARE}/vers", kv.tmp / "local")
    code, out, err, seconds = run_with(kv, f"{SHARE}/VersAction.ini",
                                       helper=kv.tmp / "no-helper")
    assert code == 0
    assert err == (f"Error: Файл {SHARE}/VersAction.ini не найден.\n\n"
                   "Наиболее вероятная причина - неисправность компьютерной сети \n"
                   f'Проверьте доступность сетевого каталога: "{SHARE}"\n')
    assert kv.recorded(timeout=0.5) is None


def run_with(kv, *args, helper=FAKE_HELPER):
    base = kv.x.env
    kv.x.env = lambda **more: {**base(**more), **env(kv, helper=helper)}
    try:
        return run(kv, *args)
    finally:
        kv.x.env = base
