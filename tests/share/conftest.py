"""Fixtures of the share tests: one test bed for the session (a round trip of about 1 ms),
a folder on the share per test, seen on the server's disk and through each mount."""

import os
import pathlib
import shutil
import sys
import tempfile

import pytest

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE.parent / "faults"))

import kvfault  # noqa: E402
import notes  # noqa: E402 - kvfault puts tests/ on the path
from share_bed import Bed  # noqa: E402

MOUNTS = ("smbnetfs", "sshfs")
# sshfs keeps listings for 20 s by default; a test that changes a file on the server waits
# for the cache, so the bed keeps them for a second.
SSH_CACHE_S = 1
# smbnetfs waits 20 s for the server and 30 s for its worker, and a run whose server stops
# answering takes minutes to end (about 150 s for 40 files); the tests wait 5 s.
SMB_TIMEOUT_MS = 5000
note, pytest_terminal_summary, _notes = notes.plugin("what the share tests saw")
TOOLS = ("smbd", "smbnetfs", "sshfs", "vde_switch", "wirefilter", "ping", "nsenter")

def _missing():
    if os.geteuid() != 0:
        return "the share tests need root (namespaces, mounts)"
    if not os.path.exists("/dev/fuse"):
        return "no FUSE (/dev/fuse)"
    if not os.path.exists("/dev/net/tun"):
        return "no /dev/net/tun for the delayed link"
    tools = [t for t in TOOLS if not shutil.which(t, path="/usr/sbin:/usr/bin:/sbin:/bin")]
    if tools:
        return f"missing: {' '.join(tools)} (tools/install_deps.sh installs them)"
    return None


@pytest.fixture(scope="session")
def exe():
    path = kvfault.exe_path()
    if not os.access(path, os.X_OK):
        pytest.exit(f"no executable at {path} (build it, or set KV_EXE)", returncode=2)
    return path


@pytest.fixture(scope="session")
def bed():
    why = _missing()
    if why:
        pytest.skip(why)
    folder = tempfile.mkdtemp(prefix="kvshare-")
    try:
        b = Bed(folder).up(rtt_ms=1, ssh_cache_s=SSH_CACHE_S, smb_timeout_ms=SMB_TIMEOUT_MS)
    except Exception as e:  # noqa: BLE001 - a machine that cannot make the bed skips
        kvfault.remove_tree(folder)
        if "fuse" in str(e).lower():
            pytest.skip(f"FUSE is not usable here: {e}")
        raise
    _notes.append(("bed", f"round trip {b.state['rtt_measured_ms']:.2f} ms"))
    try:
        yield b
    finally:
        b.down()
        kvfault.remove_tree(folder)


class Place:
    """A test's folder on the share: `server` on the server's disk, `client` on the mount."""

    def __init__(self, bed, mount, name):
        self.bed, self.mount = bed, mount
        self.server = pathlib.Path(bed.share) / name
        self.client = pathlib.Path(bed.mounts()[mount]) / name
        self.server.mkdir()


@pytest.fixture(params=MOUNTS)
def place(request, bed):
    name = "".join(c if c.isalnum() else "-" for c in request.node.name)
    p = Place(bed, request.param, name)
    yield p
    shutil.rmtree(p.server, ignore_errors=True)


@pytest.fixture
def kv(exe):
    helper = kvfault.Kv(exe=exe)
    yield helper
    helper.cleanup()

