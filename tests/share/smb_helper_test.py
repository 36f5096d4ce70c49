"""The SMB helper (kestrovavers-smb) against the bed's smbd, driven over its pipes as the
program drives it: listings with attributes and exact times, look-ups, reads, a file that
changes while it is read, credentials, and a server that goes away."""

import errno
import os
import pathlib
import select
import shutil
import struct
import subprocess
import time

import pytest

from share_bed import SERVER_IP, SHARE, SMB_PASSWORD, SMB_USER

REPO = pathlib.Path(__file__).resolve().parents[2]
HELPER = os.environ.get("KESTROVAVERS_SMB_HELPER", str(REPO / "build" / "kestrovavers-smb"))
EPOCH_1601 = 11644473600
HIDDEN, SYSTEM, DIRECTORY, ARCHIVE, READ_ONLY = 0x02, 0x04, 0x10, 0x20, 0x01
UNREACHED = {errno.ECONNREFUSED, errno.ETIMEDOUT, errno.EHOSTUNREACH}


def field_str(s):
    b = s.encode()
    return struct.pack("<I", len(b)) + b


def ticks(path):
    """The file's last-write time as SMB carries it: 100-ns ticks since 1601."""
    return os.stat(path).st_mtime_ns // 100 + EPOCH_1601 * 10_000_000


class Helper:
    def __init__(self, bed, credentials="", timeout_ms=5000, version=1, enter=None, env=None):
        """In the bed's client network; `enter` (a command prefix) runs it elsewhere."""
        if not os.access(HELPER, os.X_OK):
            pytest.skip(f"no helper at {HELPER} (build it, or set KESTROVAVERS_SMB_HELPER)")
        enter = enter or ["nsenter", f"--net=/run/netns/{bed.ns('cli')}"]
        self.p = subprocess.Popen(enter + [HELPER], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
        self.send("H", struct.pack("<I", version) + field_str(str(credentials)) +
                  struct.pack("<I", timeout_ms))
        assert self.recv() == ("h", struct.pack("<I", version))

    def send(self, kind, body=b""):
        self.p.stdin.write(struct.pack("<I", len(body) + 1) + kind.encode() + body)
        self.p.stdin.flush()

    def _read(self, n, deadline):
        data = b""
        while len(data) < n:
            left = deadline - time.monotonic()
            assert left > 0, "the helper did not answer in time"
            if not select.select([self.p.stdout], [], [], left)[0]:
                continue
            chunk = os.read(self.p.stdout.fileno(), n - len(data))
            assert chunk, "the helper closed its output"
            data += chunk
        return data

    def recv(self, seconds=30):
        deadline = time.monotonic() + seconds
        n, = struct.unpack("<I", self._read(4, deadline))
        body = self._read(n, deadline)
        return chr(body[0]), body[1:]

    def list(self, url, seconds=30):
        """{name: (attr, size, time)} and the error of the end frame."""
        self.send("L", field_str(url))
        entries = {}
        while True:
            kind, body = self.recv(seconds)
            if kind == "z":
                return entries, struct.unpack("<i", body)[0]
            assert kind == "e"
            count, = struct.unpack_from("<I", body)
            at = 4
            for _ in range(count):
                n, = struct.unpack_from("<I", body, at)
                name = body[at + 4:at + 4 + n].decode()
                entries[name] = struct.unpack_from("<IQQ", body, at + 4 + n)
                at += 4 + n + 20
            assert at == len(body)

    def stat(self, *urls):
        self.send("S", struct.pack("<I", len(urls)) + b"".join(field_str(u) for u in urls))
        kind, body = self.recv()
        assert kind == "s" and len(body) == 24 * len(urls)
        return [struct.unpack_from("<iIQQ", body, 24 * i) for i in range(len(urls))]

    def read(self, url, while_reading=None, listed=None):
        """(opened fields, bytes, end error); while_reading runs after the first data frame.
        With `listed` (size, time), as a file its folder's listing gave (`P`)."""
        if listed:
            self.send("P", field_str(url) + struct.pack("<QQ", *listed))
        else:
            self.send("R", field_str(url))
        kind, body = self.recv()
        assert kind == "o"
        opened = struct.unpack("<iIQQ", body)
        if opened[0]:
            return opened, b"", None
        data = []
        while True:
            kind, body = self.recv()
            if kind == "z":
                return opened, b"".join(data), struct.unpack("<i", body)[0]
            assert kind == "d" and len(body) <= 1 << 20
            data.append(body)
            if while_reading and len(data) == 1:
                while_reading()

    def close(self):
        if self.p.poll() is None:
            self.send("Q")
        code = self.p.wait(timeout=10)
        self.stderr = self.p.stderr.read().decode(errors="replace")
        self.p.stdout.close()
        self.p.stderr.close()
        return code


@pytest.fixture
def folder(bed, request):
    """A fresh folder on the share: (server-side path, its smb:// URL)."""
    name = "smbh-" + request.node.name.replace("[", "-").replace("]", "")
    server = pathlib.Path(bed.share) / name
    shutil.rmtree(server, ignore_errors=True)
    server.mkdir()
    yield server, f"smb://{SERVER_IP}/{SHARE}/{name}"
    shutil.rmtree(server, ignore_errors=True)


def credentials_file(folder, user, password, domain=None):
    """A credentials file as the helper takes it: mount.cifs's lines, mode 0600."""
    path = folder / "credentials"
    path.write_text(f"username={user}\npassword={password}\n" +
                    (f"domain={domain}\n" if domain else ""))
    path.chmod(0o600)
    return path


@pytest.fixture
def credentials(tmp_path):
    return credentials_file(tmp_path, SMB_USER, SMB_PASSWORD)


def dos(path, attr):
    """Sets the DOS attributes as Samba stores them (store dos attributes = yes)."""
    os.setxattr(path, "user.DOSATTRIB", b"0x%x\0" % attr)


def test_listing_and_lookups_carry_attributes_and_exact_times(bed, folder, credentials):
    server, url = folder
    files = {"plain.txt": 0, "read-only.txt": ARCHIVE | READ_ONLY, "system.sys": SYSTEM,
             "archive.dat": ARCHIVE, ".dot-file": HIDDEN, "Größe 100% #1.txt": 0}
    for i, (name, attr) in enumerate(files.items()):
        (server / name).write_bytes(b"x" * (i + 1))
        if attr not in (0, HIDDEN):  # Samba hides dot files by itself
            dos(server / name, attr)
    (server / "sub").mkdir()
    # A time with a 100-ns part that a rounding to microseconds or seconds would lose.
    os.utime(server / "plain.txt", ns=(1_700_000_000_123_456_700, 1_700_000_000_123_456_700))
    h = Helper(bed, credentials)
    try:
        entries, error = h.list(url + "/")
        assert error == 0
        expected = {name: (attr, i + 1, ticks(server / name))
                    for i, (name, attr) in enumerate(files.items())}
        expected["sub"] = (DIRECTORY, 0, ticks(server / "sub"))
        assert entries == expected
        assert entries["plain.txt"][2] % 10_000_000 == 1_234_567

        names = ["plain.txt", "missing.txt", ".dot-file", "Größe 100% #1.txt", "sub",
                 "sub/missing/deeper"]
        got = h.stat(*(f"{url}/{n}" for n in names))
        assert [g[0] for g in got] == [0, errno.ENOENT, 0, 0, 0, errno.ENOENT]
        for name, (_, attr, size, t) in zip(names, got):
            if name in entries:
                want_attr = entries[name][0] & (DIRECTORY | READ_ONLY) if name == "sub" \
                    else entries[name][0]
                assert (attr, size, t) == (want_attr, *entries[name][1:]), name

        assert h.list(f"{url}/missing/")[1] == errno.ENOENT
        assert h.list(f"{url}/plain.txt")[1] == errno.ENOTDIR
    finally:
        assert h.close() == 0


def test_the_link_round_trip_is_the_wire_s_as_the_kernel_measured_it(bed, folder, credentials):
    """`T` asks the server nothing: 0 before a connection, then about the bed's round trip."""
    server, url = folder
    (server / "f.txt").write_bytes(b"x")
    h = Helper(bed, credentials, version=3)
    try:
        h.send("T")
        assert h.recv() == ("t", struct.pack("<I", 0))
        assert h.list(url + "/")[1] == 0
        h.send("T")
        kind, body = h.recv()
        assert kind == "t"
        rtt_ms = struct.unpack("<I", body)[0] / 1000
        measured = bed.state["rtt_measured_ms"]
        assert measured / 2 < rtt_ms < measured * 1.5, (rtt_ms, measured)
    finally:
        assert h.close() == 0


def test_reads_a_file_whole_and_answers_eagain_when_it_changes_meanwhile(bed, folder,
                                                                         credentials):
    server, url = folder
    small = os.urandom(3 * (1 << 20) + 17)  # over several data frames
    (server / "small.bin").write_bytes(small)
    big = server / "big.bin"
    with open(big, "wb") as f:
        f.truncate(48 << 20)
    h = Helper(bed, credentials)
    try:
        opened, data, error = h.read(f"{url}/small.bin")
        assert opened == (0, 0, len(small), ticks(server / "small.bin"))
        assert (data == small, error) == (True, 0)

        def change_on_the_server():
            with open(big, "ab") as f:
                f.write(b"new version")

        opened, data, error = h.read(f"{url}/big.bin", while_reading=change_on_the_server)
        assert opened[0] == 0 and opened[2] == 48 << 20
        assert error == errno.EAGAIN

        assert h.read(f"{url}/missing.bin")[0][0] == errno.ENOENT
        assert h.read(f"{url}/")[0][0] == errno.EISDIR
    finally:
        assert h.close() == 0


def test_a_file_read_as_listed_comes_as_it_is_now_also_when_changed_since(bed, folder,
                                                                          credentials):
    server, url = folder
    (server / "a.txt").write_bytes(b"as listed")
    (server / "empty").write_bytes(b"")
    (server / "was-a-file").mkdir()
    h = Helper(bed, credentials, version=2)
    try:
        entries, error = h.list(url + "/")
        assert error == 0
        for name in ("a.txt", "empty"):
            _, size, t = entries[name]
            want = ((0, 0, size, t), (server / name).read_bytes(), 0)
            assert h.read(f"{url}/{name}", listed=(size, t)) == want, name

        # Rewritten after the listing (another size, another time): the file as it is now.
        _, size, t = entries["a.txt"]
        (server / "a.txt").write_bytes(b"a new version")
        os.utime(server / "a.txt", ns=(1_700_000_000_000_000_100,) * 2)
        opened, data, error = h.read(f"{url}/a.txt", listed=(size, t))
        assert (opened, data, error) == ((0, 0, 13, ticks(server / "a.txt")), b"a new version", 0)
        # Same size, another time only.
        os.utime(server / "a.txt", ns=(1_700_000_000_000_000_200,) * 2)
        assert h.read(f"{url}/a.txt", listed=(13, ticks(server / "a.txt") - 1))[0][3] == \
            ticks(server / "a.txt")

        assert h.read(f"{url}/gone.txt", listed=(9, t))[0][0] == errno.ENOENT
        assert h.read(f"{url}/was-a-file", listed=(9, t))[0][0] == errno.EISDIR
    finally:
        assert h.close() == 0


def test_credentials_open_to_others_are_not_used(bed, folder, credentials):
    _, url = folder
    credentials.chmod(0o644)
    h = Helper(bed, credentials)
    try:
        # As guest, which this share does not let in.
        assert h.list(url + "/")[1] in (errno.EACCES, errno.EPERM)
    finally:
        assert h.close() == 0
    assert "group or others" in h.stderr and SMB_PASSWORD not in h.stderr


def test_a_server_that_goes_away_answers_an_error_in_bounded_time_then_is_found_again(
        bed, folder, credentials):
    _, url = folder
    timeout_s = 2
    h = Helper(bed, credentials, timeout_ms=timeout_s * 1000)
    try:
        assert h.list(url + "/")[1] == 0
        bed.stop_smbd()
        start = time.monotonic()
        assert h.list(url + "/", seconds=10)[1] in UNREACHED
        assert time.monotonic() - start < 5
        bed.start_smbd()
        assert h.list(url + "/")[1] == 0, "connected again at the next request"

        bed.wirefilter("loss 100")  # a server that no longer answers at all
        start = time.monotonic()
        assert h.list(url + "/", seconds=30)[1] in UNREACHED
        assert h.stat(url + "/x")[0][0] in UNREACHED
        assert time.monotonic() - start < 10 * timeout_s
        bed.wirefilter("loss 0")
        assert h.list(url + "/")[1] == 0
    finally:
        bed.restore()
        h.close()


@pytest.mark.parametrize("frame", [b"\0\0\0\0", b"\x05\0\0\0Lxx", b"\x05\0\0\0X\0\0\0\0",
                                   b"\x01\0\0\0Q"])
def test_a_bad_or_early_frame_ends_the_helper_with_status_2(frame):
    if not os.access(HELPER, os.X_OK):
        pytest.skip(f"no helper at {HELPER}")
    done = subprocess.run([HELPER], input=frame, capture_output=True, timeout=10)
    assert (done.returncode, done.stdout) == (2, b"")
