#!/usr/bin/env python3
"""A fleet of workstations that update from one file server at the same moment: rsync over
smbnetfs against the program over smbnetfs and the program speaking SMB itself, in the same
run, with the server's processor time.

One server namespace (smbd, sshd) and N client namespaces on one bridge, behind one delayed
link (the recipe of tests/share/share_bed.py: vde_switch and wirefilter, static ARP entries),
each client with its own local folder and its own smbnetfs mount. On the share: 2,000 files
in 40 folders (mirrored) and 5 large listed files (the copy phase). For each N and way, all
clients start at once on two scenarios:

  unchanged    every local folder is up to date
  new version  100 files of the tree changed, the 5 listed files replaced

Measured: the last and the median client, the server's processor time (user + system of
every process of the server namespace, with the children smbd has reaped), failures (exit
code, time-out, or a client's files not those of the server: names, sizes, times, data).
Printed: each row, and ratios to rsync over smbnetfs of the same N and scenario.

  python3 bench/fleet_bench.py [--exe PATH] [--clients 1,10,50,100] [--rtt-ms 2]
          [--ways rsync,smbnetfs,direct] [--files 2000] [--folders 40] [--large-mib 2]
          [--changed 100] [--timeout 900] [--base-exe PATH] [--logs DIR] [--local-dir DIR]
          [--connections N]
  python3 bench/fleet_bench.py down       # takes down what a killed bench left behind

With --base-exe, the way "base" is that other build over smbnetfs, for a before and after in
one run (--ways rsync,base,smbnetfs). The way "rsync-ordered" is rsync over smbnetfs taking the
program's steps in the program's order, the listed files first and then the tree, where rsync
copies the tree first: what of a difference to ours over smbnetfs the order makes. With --logs, each client of ours writes its run's log
(LOGFILE) there, and every client's output is kept there too, named WAY-cI.log and
WAY-cI.out; a failure's line names its client. With --local-dir (e.g. /dev/shm), the
clients' local folders are made there: each workstation of a fleet flushes to a disk of its
own, while here all would flush to one. With --connections, ours keeps at most N connections
to the server (KESTROVAVERS_SMB_CONNECTIONS). As root. "direct" needs the SMB helper (kestrovavers-smb); without it that way is left out.
"""

import argparse
import filecmp
import os
import re
import secrets
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "share"))
sys.path.insert(0, os.path.join(ROOT, "tests"))

from action_file import write_action  # noqa: E402
import share_bed  # noqa: E402
from share_bed import SERVER_IP, SHARE, Bed, in_ns, sh, wait_for  # noqa: E402

HELPER = "kestrovavers-smb"
WORK_PREFIX = "kvfleet-"
ID_PREFIX = "fl"  # namespaces kvshare-flXXXX-ROLE: apart from the share tests' beds
T0 = 1_700_000_000
NS = 1_000_000_000
TITLES = {"rsync": "rsync over smbnetfs", "rsync-ordered": "rsync, listed first",
          "smbnetfs": "ours over smbnetfs", "base": "base over smbnetfs",
          "direct": "ours direct"}
MOUNTED = ("rsync", "rsync-ordered", "smbnetfs", "base")


def client_ip(i):
    return f"10.213.{1 + i // 250}.{1 + i % 250}"


def ip_batch(ns, lines):
    """Runs `ip` commands in one process, in namespace `ns` (None: ours)."""
    argv = ["ip"] + (["-n", ns] if ns else []) + ["-batch", "-"]
    done = subprocess.run(argv, input="".join(line + "\n" for line in lines), text=True,
                          capture_output=True)
    if done.returncode != 0:
        raise RuntimeError(f"ip -batch in {ns}: {done.stderr.strip()}")


class Fleet(Bed):
    """The share bed with N clients: roles srv, net, c0 ... c{N-1}."""

    def ns(self, role):
        # The bed's own probes (its ports, its round trip) go from the first client.
        return super().ns("c0" if role == "cli" else role)

    def client_mount(self, i):
        return self.path("mnt", f"c{i}")

    def client_share(self, i):
        return os.path.join(self.client_mount(i), SERVER_IP, SHARE)

    def up_fleet(self, clients, rtt_ms, mounts=True):
        self.state = {"id": ID_PREFIX + secrets.token_hex(2), "namespaces": [], "mounts": [],
                      "clients": clients, "rtt_ms": rtt_ms, "smb_timeout_ms": None}
        for sub in ("share", "mnt", "vde", "samba", "ssh", "logs"):
            os.makedirs(self.path(sub), exist_ok=True)
        self.save()
        try:
            self._fleet_network(clients, rtt_ms)
            self._samba()
            self._sshd()
            if mounts:
                for i in range(clients):
                    os.makedirs(self.client_mount(i), exist_ok=True)
                    self._mount_smb(f"c{i}", self.client_mount(i))
            self.state["rtt_measured_ms"] = self.rtt()
            self.save()
        except BaseException:
            self.down()
            raise
        return self

    def _add_ns(self, role):
        ns = self.ns(role)
        sh("ip", "netns", "add", ns)
        self.state["namespaces"].append(ns)
        self.save()
        return ns

    def _fleet_network(self, clients, rtt_ms):
        net, srv = self._add_ns("net"), self._add_ns("srv")
        cli = [self._add_ns(f"c{i}") for i in range(clients)]
        for ns in [net, srv] + cli:
            sh("ip", "-n", ns, "link", "set", "lo", "up")
        # Made inside the namespaces: no interface ever shows in ours.
        ip_batch(None, [f"link add kvc netns {ns} type veth peer kvc{i} netns {net}"
                        for i, ns in enumerate(cli)]
                 + [f"link add kvs netns {srv} type veth peer kvsn netns {net}"])
        ip_batch(net, ["link add kvbh type bridge", "link add kvbn type bridge",
                       "link set kvbh up", "link set kvbn up", "link set kvsn master kvbn up"]
                 + [f"link set kvc{i} master kvbh up" for i in range(clients)])
        ip_batch(srv, [f"addr add {SERVER_IP}/16 dev kvs", "link set kvs up"])
        for i, ns in enumerate(cli):
            ip_batch(ns, [f"addr add {client_ip(i)}/16 dev kvc", "link set kvc up"])
        # Static neighbours: a hundred clients asking for the server's address at once
        # through a hub would only measure ARP.
        mac = lambda ns, dev: re.search(  # noqa: E731
            r"link/ether (\S+)", sh("ip", "-n", ns, "link", "show", dev).stdout).group(1)
        server_mac = mac(srv, "kvs")
        ip_batch(srv, [f"neigh replace {client_ip(i)} lladdr {mac(ns, 'kvc')} dev kvs "
                       "nud permanent" for i, ns in enumerate(cli)])
        for ns in cli:
            ip_batch(ns, [f"neigh replace {SERVER_IP} lladdr {server_mac} dev kvc nud permanent"])

        self._delayed_link(net, f"LR{rtt_ms:g}")
        for ns in (cli[0], cli[-1]):
            wait_for(f"the server from {ns}", lambda ns=ns: sh(
                *in_ns(ns, "ping", "-c", "1", "-W", "1", SERVER_IP),
                check=False).returncode == 0, seconds=15)

    def server_cpu(self):
        """Seconds of processor time of the server namespace's processes and of the
        children they have reaped (smbd's connections that ended)."""
        ticks = 0
        for pid in self._pids("srv"):
            try:
                with open(f"/proc/{pid}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            ticks += sum(int(fields[i]) for i in (11, 12, 13, 14))  # utime stime cutime cstime
        return ticks / os.sysconf("SC_CLK_TCK")


def down_leftovers():
    """Everything of a fleet bench that a killed run left: its beds, namespaces, mounts."""
    for entry in os.listdir(tempfile.gettempdir()):
        state = os.path.join(tempfile.gettempdir(), entry, "bed", share_bed.STATE)
        if entry.startswith(WORK_PREFIX) and os.path.exists(state):
            Fleet.load(os.path.dirname(state)).down()
    with open("/proc/mounts") as f:
        for line in f:
            mnt = line.split()[1]
            if f"/{WORK_PREFIX}" in mnt:
                sh("umount", "-l", mnt, check=False)
    names = sh("ip", "netns", "list").stdout.split()
    for ns in (n for n in names if re.match(rf"kvshare-{ID_PREFIX}[0-9a-f]{{4}}-", n)):
        for sig in (signal.SIGTERM, signal.SIGKILL):
            pids = sh("ip", "netns", "pids", ns, check=False).stdout.split()
            for pid in pids:
                try:
                    os.kill(int(pid), sig)
                except ProcessLookupError:
                    pass
            time.sleep(0.2 if pids else 0)
        sh("ip", "netns", "del", ns, check=False)
        print(f"removed namespace {ns}")


# --- the files -------------------------------------------------------------------------


class Tree:
    """The versions folder on the server: version 1, or version 2 with `changed` files of
    the tree and every listed file replaced."""

    def __init__(self, root, files, folders, large, changed):
        self.root = root
        self.per = max(1, files // folders)
        self.names = [f"tree/dir{d:02d}/file{f:03d}.dat" for d in range(folders)
                      for f in range(self.per)]
        self.listed = [f"large{i}.bin" for i in range(5)]
        self.changed = self.names[:: max(1, len(self.names) // changed)][:changed]
        self.large = large

    def _put(self, rel, data, ns):
        path = os.path.join(self.root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        tmp = path + ".new"
        with open(tmp, "wb") as f:
            f.write(data)
        os.utime(tmp, ns=(ns, ns))
        os.replace(tmp, path)  # replaced, as an administrator's copy would

    def small(self, rel, version):
        return f"{rel} version {version}\n".encode() * 24

    def write(self, version):
        """Writes the whole version 1, or the files that version 2 changes."""
        todo = self.names if version == 1 else self.changed
        for k, rel in enumerate(todo):
            self._put(rel, self.small(rel, version),
                      (T0 + k + version * 100_000) * NS + 123_456_700)
        for k, rel in enumerate(self.listed):
            seed = f"{rel} {version}".encode()
            block = (seed * (65536 // len(seed) + 1))[:65536]
            self._put(rel, block * (self.large // 65536), (T0 + k + version * 100_000) * NS)


def compare(server, local, rels):
    """What differs between the client's copy and the server's files, or None."""
    for rel in rels:
        a, b = os.path.join(server, rel), os.path.join(local, rel)
        try:
            sa, sb = os.stat(a), os.stat(b)
        except FileNotFoundError:
            return f"{rel}: missing"
        if sa.st_size != sb.st_size or sa.st_mtime_ns != sb.st_mtime_ns:
            return (f"{rel}: size, time {sb.st_size}, {sb.st_mtime_ns} not {sa.st_size}, "
                    f"{sa.st_mtime_ns}")
        if not filecmp.cmp(a, b, shallow=False):
            return f"{rel}: data"
    extra = set()
    for folder, _, files in os.walk(local):
        extra |= {os.path.relpath(os.path.join(folder, n), local) for n in files}
    extra -= set(rels)
    return f"{len(extra)} files too many, e.g. {sorted(extra)[0]}" if extra else None


# --- the clients -----------------------------------------------------------------------


class Round:
    """Starts one way's clients at once, each from a gate: a FIFO they all read a line of."""

    def __init__(self, fleet, work, exe, helper, tree, base_exe=None, logs=None, local_root=None,
                 connections=None):
        self.fleet, self.work, self.exe, self.helper, self.tree = fleet, work, exe, helper, tree
        self.local_root = local_root or os.path.join(work, "clients")
        self.base_exe = base_exe
        self.logs = logs or os.path.join(work, "logs")
        self.keep_logs = bool(logs)
        self.listing = os.path.join(work, "listed.txt")
        with open(self.listing, "w") as f:
            f.write("".join(n + "\n" for n in tree.listed))
        self.env = {"PATH": "/usr/local/bin:/usr/bin:/bin", "LANG": "C.UTF-8",
                    "QT_QPA_PLATFORM": "offscreen", "HOME": work,
                    "XDG_RUNTIME_DIR": tempfile.mkdtemp(prefix="xdg-", dir=work)}
        if connections:
            self.env.update(KESTROVAVERS_SMB_CONNECTIONS=str(connections))
        if helper:
            self.env.update(KESTROVAVERS_SMB_HELPER=helper,
                            KESTROVAVERS_SMB_CREDENTIALS=fleet.credentials)

    def local(self, way, i):
        return os.path.join(self.local_root, way, f"c{i}")

    def prepare(self, way, n):
        """Every client's local folder holds what the server holds now."""
        for i in range(n):
            dst = self.local(way, i)
            shutil.rmtree(dst, ignore_errors=True)
            os.makedirs(os.path.dirname(dst), exist_ok=True)
            sh("cp", "-a", self.tree.root, dst)

    def argv(self, way, i, gate):
        local = self.local(way, i)
        wait = ["sh", "-c", 'read x < "$0"; exec "$@"', gate]
        if way == "rsync":
            src = os.path.join(self.fleet.client_share(i), "fleet")
            return wait + ["sh", "-c", 'rsync -a "$0/tree/" "$1/tree/" && '
                           'rsync -a --files-from="$2" "$0/" "$1/"', src, local, self.listing]
        if way == "rsync-ordered":  # the program's order: the listed files, then the tree
            src = os.path.join(self.fleet.client_share(i), "fleet")
            return wait + ["sh", "-c", 'rsync -a --files-from="$2" "$0/" "$1/" && '
                           'rsync -a "$0/tree/" "$1/tree/"', src, local, self.listing]
        src = (f"{self.fleet.smb_url}/fleet" if way == "direct"
               else os.path.join(self.fleet.client_share(i), "fleet"))
        action = os.path.join(self.work, "actions", f"{way}-c{i}.ini")
        os.makedirs(os.path.dirname(action), exist_ok=True)
        setup = {"VERSFOLDER": f"{src}/", "LOCALFOLDER": f"{local}/"}
        if self.keep_logs:
            setup["LOGFILE"] = os.path.join(self.logs, f"{way}-c{i}.log")
        write_action(action, setup=setup,
                     files=self.tree.listed, run={"FILENAME": "/bin/true"},
                     syncdirs={"SOURCEDIR": f"{src}/tree", "TARGETDIR": f"{local}/tree"})
        netns = ["nsenter", f"--net=/run/netns/{self.fleet.ns(f'c{i}')}"]
        exe = self.base_exe if way == "base" else self.exe
        return (netns if way == "direct" else []) + wait + [exe, action]

    def run(self, way, n, timeout):
        gate = os.path.join(self.work, f"gate-{secrets.token_hex(4)}")
        os.mkfifo(gate)
        hold = os.open(gate, os.O_RDWR)  # the clients' opens do not wait for a writer
        procs = []
        try:
            for i in range(n):
                log = open(os.path.join(self.logs, f"{way}-c{i}.out"), "ab")
                procs.append(subprocess.Popen(self.argv(way, i, gate), env=self.env,
                                              stdin=subprocess.DEVNULL, stdout=log,
                                              stderr=log))
                log.close()
            waiting = time.monotonic() + 30
            while time.monotonic() < waiting and not all(_in_read(p.pid) for p in procs):
                time.sleep(0.02)
            cpu0 = self.fleet.server_cpu()
            os.write(hold, b"\n" * n)
            started = time.monotonic()
            ends = {}
            while len(ends) < n and time.monotonic() < started + timeout:
                for i, p in enumerate(procs):
                    if i not in ends and p.poll() is not None:
                        ends[i] = (time.monotonic() - started, p.returncode)
                time.sleep(0.005)
            late = [i for i in range(n) if i not in ends]
            for i in late:
                procs[i].kill()
            time.sleep(1.0)  # smbd reaps the connections that ended
            cpu = self.fleet.server_cpu() - cpu0
        finally:
            for p in procs:
                if p.poll() is None:
                    p.kill()
                p.wait()
            os.close(hold)
            os.unlink(gate)
        failures = {i: "time-out" for i in late}
        failures.update({i: f"exit {code}" for i, (_, code) in ends.items() if code != 0})
        rels = self.tree.names + self.tree.listed
        for i in range(n):
            if i not in failures:
                why = compare(self.tree.root, self.local(way, i), rels)
                if why:
                    failures[i] = why
        times = sorted(t for t, _ in ends.values())
        return {"last": max(times) if not late else float(timeout),
                "median": statistics.median(times) if times else float(timeout),
                "cpu": cpu, "failures": failures}


def _in_read(pid):
    """Whether the process waits at the gate."""
    try:
        with open(f"/proc/{pid}/wchan") as f:
            return "pipe" in f.read()
    except OSError:
        return True  # ended already: nothing to wait for


def find_helper(exe):
    here = os.path.dirname(exe)
    for p in (os.environ.get("KESTROVAVERS_SMB_HELPER"), os.path.join(here, HELPER),
              os.path.join(here, "smb", HELPER),
              f"/usr/lib/kestrovavers/{HELPER}"):
        if p and os.access(p, os.X_OK):
            return os.path.abspath(p)
    return None


def limits():
    out = []
    for name in ("user/max_net_namespaces", "user/max_mnt_namespaces", "kernel/pid_max",
                 "fs/inotify/max_user_instances"):
        try:
            with open(f"/proc/sys/{name}") as f:
                out.append(f"{name} {f.read().strip()}")
        except OSError:
            pass
    return ", ".join(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    build = os.environ.get("KV_BUILD_DIR", os.path.join(ROOT, "build"))
    parser.add_argument("command", nargs="?", choices=["run", "down"], default="run")
    parser.add_argument("--exe", default=os.path.join(build, "KestrovaVers"))
    parser.add_argument("--clients", default="1,10,50,100")
    parser.add_argument("--rtt-ms", type=float, default=2.0)
    parser.add_argument("--ways", default="rsync,smbnetfs,direct")
    parser.add_argument("--base-exe", help='another build, as the way "base"')
    parser.add_argument("--files", type=int, default=2000)
    parser.add_argument("--folders", type=int, default=40)
    parser.add_argument("--large-mib", type=float, default=2.0)
    parser.add_argument("--changed", type=int, default=100)
    parser.add_argument("--timeout", type=float, default=900.0, help="per round, seconds")
    parser.add_argument("--logs", help="a folder for each client's run log and output, kept")
    parser.add_argument("--connections", type=int,
                        help="the most connections ours keeps to the server (the setting "
                        "CONNECTIONS of a fleet's administrator); default: the program's own")
    parser.add_argument("--local-dir",
                        help="where the clients' local folders are made (default: the bench's "
                        "own folder); a workstation has a disk of its own, and on one disk for "
                        "all the clients' flushes queue behind each other")
    parser.add_argument("--pause", type=float, default=2.0,
                        help="after a change on the server: smbnetfs caches for a while")
    args = parser.parse_args()
    if os.geteuid() != 0:
        raise SystemExit("fleet_bench.py: run as root (namespaces, mounts)")
    if args.command == "down":
        down_leftovers()
        return 0
    exe = os.path.abspath(args.exe)
    if not os.access(exe, os.X_OK):
        raise SystemExit(f"no executable at {exe}; build it first")
    counts = [int(c) for c in args.clients.split(",")]
    ways = args.ways.split(",")
    if "base" in ways and not (args.base_exe and os.access(args.base_exe, os.X_OK)):
        raise SystemExit('the way "base" needs --base-exe, an executable')
    helper = find_helper(exe)
    if "direct" in ways and not helper:
        print(f"direct: left out, no {HELPER} beside {exe} nor in KESTROVAVERS_SMB_HELPER")
        ways.remove("direct")

    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    work = tempfile.mkdtemp(prefix=WORK_PREFIX)
    local_root = None
    os.makedirs(os.path.join(work, "logs"))
    fleet = Fleet(os.path.join(work, "bed"))
    os.makedirs(fleet.dir)
    rows = {}
    try:
        started = time.monotonic()
        fleet.up_fleet(max(counts), args.rtt_ms,
                       mounts=any(w in ways for w in MOUNTED))
        print(f"bed: 1 server, {max(counts)} client namespaces "
              f"({len(fleet.state['namespaces'])} in all) up in "
              f"{time.monotonic() - started:.1f} s; round trip {fleet.state['rtt_measured_ms']:.2f}"
              f" ms; limits: {limits()}", flush=True)
        tree = Tree(os.path.join(fleet.share, "fleet"), args.files, args.folders,
                    int(args.large_mib * (1 << 20)), args.changed)
        print(f"{len(tree.names)} files in {args.folders} folders, {len(tree.listed)} listed "
              f"files of {args.large_mib:g} MiB; new version: {len(tree.changed)} changed, "
              f"the listed replaced; ways: {', '.join(TITLES[w] for w in ways)}", flush=True)
        logs = args.logs and os.path.abspath(args.logs)
        if logs:
            os.makedirs(logs, exist_ok=True)
        local_root = args.local_dir and tempfile.mkdtemp(prefix=WORK_PREFIX, dir=args.local_dir)
        rnd = Round(fleet, work, exe, helper, tree,
                    args.base_exe and os.path.abspath(args.base_exe), logs, local_root,
                    args.connections)
        for n in counts:
            for way in ways:
                tree.write(1)
                rnd.prepare(way, n)
                time.sleep(args.pause)
                for scenario in ("unchanged", "new version"):
                    if scenario == "new version":
                        tree.write(2)
                        time.sleep(args.pause)
                    r = rnd.run(way, n, args.timeout)
                    rows[(n, scenario, way)] = r
                    fails = r["failures"]
                    print(f"N={n:<4} {scenario:<12} {TITLES[way]:<20} last {r['last']:8.2f} s  "
                          f"median {r['median']:8.2f} s  server CPU {r['cpu']:8.2f} s  "
                          f"failures {len(fails)}/{n}"
                          + (" (c{}: {})".format(*next(iter(fails.items()))) if fails else ""),
                          flush=True)
                sh("rm", "-rf", os.path.join(rnd.local_root, way))  # bounded disk use
        print("\nratios to rsync over smbnetfs (last client, median, server CPU):")
        for (n, scenario, way), r in rows.items():
            base = rows.get((n, scenario, "rsync"))
            if way == "rsync" or not base:
                continue
            ratio = lambda k: r[k] / base[k] if base[k] else float("nan")  # noqa: E731
            print(f"N={n:<4} {scenario:<12} {TITLES[way]:<20} {ratio('last'):6.3f} "
                  f"{ratio('median'):6.3f} {ratio('cpu'):6.3f}")
    finally:
        fleet.down()
        shutil.rmtree(work, ignore_errors=True)
        if local_root:
            shutil.rmtree(local_root, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
