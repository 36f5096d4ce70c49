#!/usr/bin/env python3
"""Times the SMB helper on the share bed (as root): its start-up (process start to the hello's
answer, against nsenter starting /bin/true) and the listing of FOLDERS x FILES unchanged
files, with attributes, through 1 and 4 helper processes.

  bench/smb_helper_bench.py [--rtt-ms 10] [--folders 100] [--files 100] [--bed FOLDER]
"""

import argparse
import os
import pathlib
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tests" / "share"))
from share_bed import SERVER_IP, SHARE, SMB_PASSWORD, SMB_USER, Bed  # noqa: E402

HELPER = os.environ.get("KESTROVAVERS_SMB_HELPER",
                        str(HERE.parent / "build" / "kestrovavers-smb"))


def field_str(s):
    b = s.encode()
    return struct.pack("<I", len(b)) + b


class Helper:
    def __init__(self, ns, credentials):
        self.p = subprocess.Popen(["nsenter", f"--net=/run/netns/{ns}", HELPER],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.send("H", struct.pack("<I", 1) + field_str(credentials) + struct.pack("<I", 5000))
        assert self.recv()[0] == "h"

    def send(self, kind, body=b""):
        self.p.stdin.write(struct.pack("<I", len(body) + 1) + kind.encode() + body)
        self.p.stdin.flush()

    def recv(self):
        n, = struct.unpack("<I", self.p.stdout.read(4))
        body = self.p.stdout.read(n)
        return chr(body[0]), body[1:]

    def list_count(self, url):
        self.send("L", field_str(url))
        count = 0
        while True:
            kind, body = self.recv()
            if kind == "z":
                assert struct.unpack("<i", body)[0] == 0, url
                return count
            count += struct.unpack_from("<I", body)[0]

    def close(self):
        self.send("Q")
        self.p.wait()


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--rtt-ms", type=float, default=10)
    ap.add_argument("--folders", type=int, default=100)
    ap.add_argument("--files", type=int, default=100)
    ap.add_argument("--bed", default=None, help="a bed that is up already")
    args = ap.parse_args()
    own = args.bed is None
    bed = Bed(tempfile.mkdtemp(prefix="kvshare-")).up(args.rtt_ms) if own else Bed.load(args.bed)
    work = tempfile.mkdtemp(prefix="kv-smb-bench-")
    tree = pathlib.Path(bed.share) / "smb-bench"
    try:
        cred = os.path.join(work, "credentials")
        with open(os.open(cred, os.O_WRONLY | os.O_CREAT, 0o600), "w") as f:
            f.write(f"username={SMB_USER}\npassword={SMB_PASSWORD}\n")
        shutil.rmtree(tree, ignore_errors=True)
        for d in range(args.folders):
            (tree / f"d{d:03}").mkdir(parents=True)
            for i in range(args.files):
                (tree / f"d{d:03}" / f"f{i:03}.dat").write_bytes(b"x")
        ns = bed.ns("cli")
        print(f"bed round trip {bed.rtt():.2f} ms; {args.folders} folders x {args.files} files")

        starts, peers = [], []
        for _ in range(20):
            t = time.perf_counter()
            Helper(ns, cred).close()
            starts.append(time.perf_counter() - t)
            t = time.perf_counter()
            subprocess.run(["nsenter", f"--net=/run/netns/{ns}", "/bin/true"], check=True)
            peers.append(time.perf_counter() - t)
        s, p = statistics.median(starts) * 1000, statistics.median(peers) * 1000
        print(f"start-up to hello's answer (no connection yet): median {s:.1f} ms; "
              f"nsenter /bin/true {p:.1f} ms; the helper's own {s - p:.1f} ms")

        urls = [f"smb://{SERVER_IP}/{SHARE}/smb-bench/d{d:03}/" for d in range(args.folders)]
        for width in (1, 4):
            for _ in range(2):  # the second run is the one reported: the server's cache is warm
                t = time.perf_counter()
                helpers = [Helper(ns, cred) for _ in range(width)]
                # Each helper serves every width-th folder, one request at a time; the
                # requests of the several helpers are in flight together.
                pending = {h: urls[i::width] for i, h in enumerate(helpers)}
                total = 0
                for h, mine in pending.items():
                    if mine:
                        h.send("L", field_str(mine[0]))
                while any(pending.values()):
                    for h, mine in pending.items():
                        if not mine:
                            continue
                        while True:
                            kind, body = h.recv()
                            if kind == "z":
                                break
                            total += struct.unpack_from("<I", body)[0]
                        mine.pop(0)
                        if mine:
                            h.send("L", field_str(mine[0]))
                for h in helpers:
                    h.close()
                elapsed = time.perf_counter() - t
            assert total == args.folders * args.files, total
            print(f"list {args.folders} folders, {total} entries with attributes, {width} "
                  f"helper(s) (start, connect, list, quit): {elapsed:.2f} s")
    finally:
        shutil.rmtree(tree, ignore_errors=True)
        shutil.rmtree(work, ignore_errors=True)
        if own:
            bed.down()
            shutil.rmtree(bed.dir, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
