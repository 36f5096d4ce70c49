"""Fixtures of the share tests: one test bed for the session (a round trip of about 1 ms),
a folder on the share per test, seen on the server's disk and through each mount, and the
program reading it through each mount or over SMB itself ("direct")."""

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

WAYS = ("smbnetfs", "sshfs", "direct")
HELPER = "kestrovavers-smb"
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


def helper_path(exe):
    """The SMB helper the program would find, or None: as the program looks for it, and in
    the build's smb/ folder."""
    exe = pathlib.Path(exe)
    for p in (os.environ.get("KESTROVAVERS_SMB_HELPER"), exe.parent / HELPER,
              exe.parent / "smb" / HELPER, f"/usr/lib/kestrovavers/{HELPER}"):
        if p and os.access(p, os.X_OK):
            return pathlib.Path(p)
    return None


@pytest.fixture(scope="session")
def helper(exe):
    path = helper_path(exe)
    if path is None:
        pytest.skip(f"direct: no {HELPER} beside {exe}, in its smb/ folder, nor in "
                    "KESTROVAVERS_SMB_HELPER (it is built where libsmbclient-dev is installed)")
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
    """A test's folder on the share: `server` on the server's disk, `client` on the mount,
    `src` as the program is given it. Direct, the program is given the SMB path, and the
    test sees what SMB shows through the smbnetfs mount."""

    def __init__(self, bed, mount, name):
        self.bed, self.mount = bed, mount
        self.server = pathlib.Path(bed.share) / name
        self.client = pathlib.Path(bed.mounts()["smbnetfs" if mount == "direct" else mount]) / name
        self.src = pathlib.PurePosixPath(bed.smb_url) / name if mount == "direct" else self.client
        self.server.mkdir()


def _place(request, bed, way):
    name = "".join(c if c.isalnum() else "-" for c in request.node.name)
    p = Place(bed, way, name)
    yield p
    shutil.rmtree(p.server, ignore_errors=True)


@pytest.fixture(params=WAYS)
def place(request, bed):
    if request.param == "direct":
        request.getfixturevalue("helper")
    yield from _place(request, bed, request.param)


@pytest.fixture
def smb_place(request, bed, helper):
    """A test's folder that only the direct way reads."""
    yield from _place(request, bed, "direct")


@pytest.fixture
def kv(request, exe):
    """The program; direct, it runs in the client's network with the bed's credentials."""
    wrap, env = [], {}
    for name in ("place", "smb_place"):
        if name in request.fixturenames and request.getfixturevalue(name).mount == "direct":
            bed = request.getfixturevalue("bed")
            wrap = ["nsenter", f"--net=/run/netns/{bed.ns('cli')}"]
            env = {"KESTROVAVERS_SMB_HELPER": str(request.getfixturevalue("helper")),
                   "KESTROVAVERS_SMB_CREDENTIALS": bed.credentials}
    program = kvfault.Kv(exe=exe, wrap=wrap, env=env)
    yield program
    program.cleanup()

