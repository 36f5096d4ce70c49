#!/usr/bin/env python3
"""A stand-in for the SMB helper in tests: speaks its protocol (docs/smb-helper-protocol.md)
over a local folder, smb://server/share/x being $FAKE_SMB_ROOT/server/share/x. Hidden: names
that begin with "."; read-only: no write bit.

Switches (environment):
  FAKE_SMB_ROOT      the folder that holds the servers
  FAKE_SMB_DELAY_MS  wait this long before each answer
  FAKE_SMB_START_MS  wait this long more before the hello's answer: a connection's set-up,
                     which a real helper pays in round trips and the server's work
  FAKE_SMB_HANG      a request type (H, L, S, R, P) that is never answered
  FAKE_SMB_DIE_READ  exit after the first data frame of a read
  FAKE_SMB_CHANGE    append to a file after the first data frame of its read (changed meanwhile)
  FAKE_SMB_CHUNK     bytes per data frame (default 65536)
  FAKE_SMB_LOG       a file to which each request is appended as "PID TYPE path"
  FAKE_SMB_ROOT_TIMEOUT  a look-up of a share itself (smb://server/share/) answers ETIMEDOUT
  FAKE_SMB_VERSION   the newest protocol version spoken (default 3; 1 knows no `P`, 2 no `T`)
  FAKE_SMB_RTT_US    the link's round trip that `T` answers (default 0: it cannot tell)
  FAKE_SMB_SLOW_FIRST_MS  wait this long more before the first answer after the hello, in the
                     one helper that makes the file FAKE_SMB_SLOW_FIRST first: a loaded server
                     that a run meets first

A file read as listed (`P`) is read as with `R`: the file as it is now. `T` asks no server: it
is neither delayed nor logged.
"""
import errno
import os
import stat
import struct
import sys
import time

EPOCH_TICKS = 116444736000000000
ROOT = os.environ.get("FAKE_SMB_ROOT", "/nonexistent")
DELAY = int(os.environ.get("FAKE_SMB_DELAY_MS", "0")) / 1000
START = int(os.environ.get("FAKE_SMB_START_MS", "0")) / 1000
HANG = os.environ.get("FAKE_SMB_HANG", "")
DIE_READ = os.environ.get("FAKE_SMB_DIE_READ") == "1"
CHANGE = os.environ.get("FAKE_SMB_CHANGE") == "1"
CHUNK = int(os.environ.get("FAKE_SMB_CHUNK", "65536"))
LOG = os.environ.get("FAKE_SMB_LOG")
ROOT_TIMEOUT = os.environ.get("FAKE_SMB_ROOT_TIMEOUT") == "1"
VERSION = int(os.environ.get("FAKE_SMB_VERSION", "3"))
RTT_US = int(os.environ.get("FAKE_SMB_RTT_US", "0"))
SLOW_FIRST = int(os.environ.get("FAKE_SMB_SLOW_FIRST_MS", "0")) / 1000


def slow_first():
    """Whether this helper is the one whose first answer waits SLOW_FIRST more."""
    try:
        os.close(os.open(os.environ["FAKE_SMB_SLOW_FIRST"], os.O_CREAT | os.O_EXCL))
        return True
    except (KeyError, OSError):
        return False

inp = sys.stdin.buffer
out = sys.stdout.buffer


def read_exact(n):
    data = b""
    while len(data) < n:
        part = inp.read(n - len(data))
        if not part:
            sys.exit(0)
        data += part
    return data


class Body:
    def __init__(self, data):
        self.data, self.at = data, 0

    def u32(self):
        (v,) = struct.unpack_from("<I", self.data, self.at)
        self.at += 4
        return v

    def u64(self):
        (v,) = struct.unpack_from("<Q", self.data, self.at)
        self.at += 8
        return v

    def str(self):
        n = self.u32()
        s = self.data[self.at:self.at + n].decode("utf-8", "surrogateescape")
        self.at += n
        return s


def send(type_, payload=b""):
    body = type_.encode() + payload
    out.write(struct.pack("<I", len(body)) + body)
    out.flush()


def s(text):
    b = text.encode("utf-8", "surrogateescape")
    return struct.pack("<I", len(b)) + b


def local(url):
    if not url.startswith("smb://"):
        raise OSError(errno.EINVAL, "no smb url")
    parts = [p for p in url[6:].split("/") if p]
    if len(parts) < 2 or ".." in parts:
        raise OSError(errno.ENOENT, "bad path")
    return os.path.join(ROOT, *parts)


def attrs(name, st):
    a = 0x10 if stat.S_ISDIR(st.st_mode) else 0x20
    if name.startswith("."):
        a |= 0x02
    if not st.st_mode & 0o222:
        a |= 0x01
    return a


def ticks(st):
    return st.st_mtime_ns // 100 + EPOCH_TICKS


def describe(path, st):
    size = 0 if stat.S_ISDIR(st.st_mode) else st.st_size
    return struct.pack("<IQQ", attrs(os.path.basename(path.rstrip("/")), st), size, ticks(st))


def main():
    global SLOW_FIRST
    while True:
        (length,) = struct.unpack("<I", read_exact(4))
        body = Body(read_exact(length))
        type_ = chr(body.data[0])
        body.at = 1
        if type_ == "T" and VERSION >= 3:
            send("t", struct.pack("<I", RTT_US))
            continue
        if LOG and type_ != "H":
            # S: its paths after their count and lengths; L, R, P: the path after its length.
            logged = Body(body.data)
            logged.at = 1
            count = logged.u32() if type_ == "S" else int(type_ in "LRP")
            paths = [logged.str() for _ in range(count)]
            with open(LOG, "a") as f:
                f.write("%d %s %s\n" % (os.getpid(), type_, " ".join(paths)))
        if type_ == HANG:
            time.sleep(3600)
        if DELAY:
            time.sleep(DELAY)
        if SLOW_FIRST and type_ != "H":
            if slow_first():
                time.sleep(SLOW_FIRST)
            SLOW_FIRST = 0
        if type_ == "P" and VERSION < 2:
            sys.exit(2)  # as a helper of version 1 does
        if type_ == "H":
            time.sleep(START)
            asked = body.u32()
            credentials = body.str()
            body.u32()
            if LOG:
                with open(LOG, "a") as f:
                    f.write("%d H %s\n" % (os.getpid(), credentials))
            send("h", struct.pack("<I", min(max(asked, 1), VERSION)))
        elif type_ == "Q":
            return
        elif type_ == "L":
            path = local(body.str())
            try:
                names = sorted(os.listdir(path))
                payload = b""
                count = 0
                for name in names:
                    try:
                        st = os.stat(os.path.join(path, name))
                    except OSError:
                        continue
                    payload += s(name) + describe(name, st)
                    count += 1
                    if count == 50:
                        send("e", struct.pack("<I", count) + payload)
                        payload, count = b"", 0
                if count:
                    send("e", struct.pack("<I", count) + payload)
                send("z", struct.pack("<i", 0))
            except OSError as e:
                send("z", struct.pack("<i", e.errno or errno.EIO))
        elif type_ == "S":
            n = body.u32()
            payload = b""
            for _ in range(n):
                try:
                    url = body.str()
                    if ROOT_TIMEOUT and url.count("/") == 4 and url.endswith("/"):
                        raise OSError(errno.ETIMEDOUT, "timed out")
                    path = local(url)
                    payload += struct.pack("<i", 0) + describe(path, os.stat(path))
                except OSError as e:
                    payload += struct.pack("<iIQQ", e.errno or errno.EIO, 0, 0, 0)
            send("s", payload)
        elif type_ in "RP":
            try:
                path = local(body.str())
                st = os.stat(path)
                if stat.S_ISDIR(st.st_mode):
                    raise OSError(errno.EISDIR, "folder")
                f = open(path, "rb")
            except OSError as e:
                send("o", struct.pack("<iIQQ", e.errno or errno.EIO, 0, 0, 0))
                continue
            send("o", struct.pack("<i", 0) + describe(path, st))
            with f:
                first = True
                while True:
                    data = f.read(CHUNK)
                    if not data:
                        break
                    send("d", data)
                    if first and DIE_READ:
                        os._exit(1)
                    if first and CHANGE:
                        with open(path, "ab") as w:
                            w.write(b"more")
                    first = False
            after = os.stat(path)
            same = after.st_size == st.st_size and after.st_mtime_ns == st.st_mtime_ns
            send("z", struct.pack("<i", 0 if same else errno.EAGAIN))
        else:
            sys.exit(2)


main()
