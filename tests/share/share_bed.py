#!/usr/bin/env python3
"""A file server on this machine, reached through a link with a set delay, and its share
mounted twice in the root namespace: SMB through smbnetfs and SFTP through sshfs.

  tests/share/share_bed.py up [--rtt-ms 1] [--jitter-ms 0] [--ssh-cache-s 20]
                             [--smb-timeout-ms 20000] [--dir FOLDER]
  tests/share/share_bed.py down FOLDER
  tests/share/share_bed.py rtt FOLDER

As root. `up` prints the bed's folder (keep it for `down`) and what it made, as JSON; the
share's local folder is FOLDER/share, the mounts FOLDER/mnt/smb/... and FOLDER/mnt/ssh.

Three network namespaces of our own, named kvshare-ID-{cli,net,srv}:

  cli  10.213.0.1  the FUSE clients (their mounts live in the root mount namespace, since
                   they enter only the network namespace)
  net  two bridges: the client's link and tap A on one, tap B and the server's link on the
       other; vde_switch (a hub) on A and wirefilter between the switch and B carry every
       packet with the delay (this kernel has no netem)
  srv  10.213.0.2  smbd in the foreground with its own smb.conf, and sshd

No address exists outside these namespaces. Every process of the bed runs in one of them,
so `down` finds them all with `ip netns pids`, also after a failed or half-made `up`.
"""

import argparse
import json
import os
import re
import secrets
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

CLIENT_IP, SERVER_IP = "10.213.0.1", "10.213.0.2"
SHARE = "kvshare"
SMB_USER, SMB_PASSWORD = "root", "kvshare-bed"
STATE = "bed.json"


def sh(*argv, check=True, **kw):
    done = subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True, text=True, **kw)
    if check and done.returncode != 0:
        raise RuntimeError(f"{' '.join(argv)}: exit {done.returncode}: {done.stderr.strip()}")
    return done


def wait_for(what, test, seconds=10.0):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if test():
            return
        time.sleep(0.05)
    raise RuntimeError(f"timed out waiting for {what}")


def netns(name):
    return f"kvshare-{name}"


def in_ns(ns, *argv):
    return ["ip", "netns", "exec", ns, *argv]


def in_net_only(ns, *argv):
    """Enters only the namespace's network: a FUSE mount made so is seen by the root mount
    namespace (ip netns exec would give it a mount namespace of its own)."""
    return ["nsenter", f"--net=/run/netns/{ns}", *argv]


def detached(argv, log):
    """Starts a process that outlives us, in its own session, stdin from /dev/null."""
    with open(log, "ab") as out:
        subprocess.run(["setsid", "-f", *argv], stdin=subprocess.DEVNULL, stdout=out,
                       stderr=out, check=True)


class Bed:
    def __init__(self, folder, state=None):
        self.dir = folder
        self.state = state or {}

    # --- state --------------------------------------------------------------------------

    @classmethod
    def load(cls, folder):
        with open(os.path.join(folder, STATE)) as f:
            return cls(folder, json.load(f))

    def save(self):
        path = os.path.join(self.dir, STATE)
        with open(path + ".new", "w") as f:
            json.dump(self.state, f, indent=1)
        os.replace(path + ".new", path)

    def ns(self, role):
        return netns(f"{self.state['id']}-{role}")

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    @property
    def smb_mount(self):
        """The share's root on the smbnetfs mount."""
        return self.path("mnt", "smb", SERVER_IP, SHARE)

    @property
    def ssh_mount(self):
        return self.path("mnt", "ssh")

    @property
    def share(self):
        return self.path("share")

    @property
    def smb_url(self):
        """The share as the program names it when it speaks SMB itself (no mount)."""
        return f"//{SERVER_IP}/{SHARE}"

    @property
    def credentials(self):
        """The bed's user and password in the form of mount.cifs, mode 0600."""
        return self.path("samba", "credentials")

    def mounts(self):
        return {"smbnetfs": self.smb_mount, "sshfs": self.ssh_mount}

    # --- up -----------------------------------------------------------------------------

    def up(self, rtt_ms, jitter_ms=0.0, ssh_cache_s=None, smb_timeout_ms=None):
        """ssh_cache_s: how long sshfs keeps listings and attributes (its default is 20 s);
        smb_timeout_ms: how long smbnetfs waits for the server's answer (20,000 ms)."""
        self.state = {"id": secrets.token_hex(3), "namespaces": [], "mounts": [],
                      "rtt_ms": rtt_ms, "jitter_ms": jitter_ms, "ssh_cache_s": ssh_cache_s,
                      "smb_timeout_ms": smb_timeout_ms}
        for sub in ("share", "mnt/smb", "mnt/ssh", "vde", "samba", "ssh", "logs"):
            os.makedirs(self.path(sub), exist_ok=True)
        self.save()
        try:
            self._network(rtt_ms, jitter_ms)
            self._samba()
            self._sshd()
            self._mount_smb()
            self._mount_ssh()
            self.state["rtt_measured_ms"] = self.rtt()
            self.save()
        except BaseException:
            self.down()
            raise
        return self

    def _network(self, rtt_ms, jitter_ms):
        cli, net, srv = (self.ns(r) for r in ("cli", "net", "srv"))
        for ns in (cli, net, srv):
            sh("ip", "netns", "add", ns)
            self.state["namespaces"].append(ns)
            self.save()
            sh("ip", "-n", ns, "link", "set", "lo", "up")
        # The links are made inside the namespaces, so no interface ever shows in ours.
        sh("ip", "link", "add", "kvc", "netns", cli, "type", "veth", "peer", "kvcn", "netns", net)
        sh("ip", "link", "add", "kvs", "netns", srv, "type", "veth", "peer", "kvsn", "netns", net)
        for br, port in (("kvbh", "kvcn"), ("kvbn", "kvsn")):
            sh("ip", "-n", net, "link", "add", br, "type", "bridge")
            sh("ip", "-n", net, "link", "set", port, "master", br, "up")
            sh("ip", "-n", net, "link", "set", br, "up")
        for ns, dev, ip in ((cli, "kvc", CLIENT_IP), (srv, "kvs", SERVER_IP)):
            sh("ip", "-n", ns, "addr", "add", f"{ip}/24", "dev", dev)
            sh("ip", "-n", ns, "link", "set", dev, "up")

        self._delayed_link(net, f"LR{rtt_ms:g}" + (f"+{jitter_ms:g}" if jitter_ms else ""))
        wait_for("the server's address", lambda: sh(
            *in_ns(cli, "ping", "-c", "1", "-W", "1", SERVER_IP), check=False).returncode == 0,
            seconds=15)

    def _delayed_link(self, net, delay):
        """Joins bridges kvbh and kvbn of namespace `net` through vde_switch (a hub, tap A)
        and wirefilter (tap B), which delays every packet: `delay` as wirefilter takes it."""
        vde = self.path("vde", "switch")
        log = self.path("logs", "vde_switch.log")
        with open(log, "ab") as out:
            subprocess.run(in_ns(net, "vde_switch", "--daemon", "--hub", "--tap", "kvta",
                                 "--sock", vde, "--pidfile", self.path("vde", "switch.pid")),
                           stdin=subprocess.DEVNULL, stdout=out, stderr=out, check=True)
        wait_for("tap A", lambda: sh("ip", "-n", net, "link", "show", "kvta",
                                     check=False).returncode == 0)
        sh("ip", "-n", net, "link", "set", "kvta", "master", "kvbh", "up")
        # The whole delay on the way to the server (wirefilter counts whole milliseconds,
        # and a round trip of 1 ms cannot be split in two).
        mgmt = self.path("vde", "wirefilter.mgmt")
        # wirefilter ends at the end of its standard input: it reads a pipe that stays open.
        filt = f"sleep infinity | wirefilter -v {vde}:tap://kvtb -d {delay} -M {mgmt}"
        detached(in_ns(net, "sh", "-c", filt), self.path("logs", "wirefilter.log"))
        wait_for("tap B", lambda: sh("ip", "-n", net, "link", "show", "kvtb",
                                     check=False).returncode == 0)
        sh("ip", "-n", net, "link", "set", "kvtb", "master", "kvbn", "up")
        self.state["wirefilter_mgmt"] = mgmt

    def _samba(self):
        base = self.path("samba")
        conf = os.path.join(base, "smb.conf")
        dirs = {k: os.path.join(base, k) for k in ("private", "lock", "state", "cache", "pid",
                                                    "ncalrpc")}
        for d in dirs.values():
            os.makedirs(d, exist_ok=True)
        with open(conf, "w") as f:
            f.write(f"""[global]
  workgroup = KVSHARE
  netbios name = KVSHARESRV
  server role = standalone server
  interfaces = kvs
  bind interfaces only = yes
  smb ports = 445
  disable netbios = yes
  load printers = no
  printing = bsd
  printcap name = /dev/null
  disable spoolss = yes
  passdb backend = tdbsam:{dirs['private']}/passdb.tdb
  private dir = {dirs['private']}
  lock directory = {dirs['lock']}
  state directory = {dirs['state']}
  cache directory = {dirs['cache']}
  pid directory = {dirs['pid']}
  ncalrpc dir = {dirs['ncalrpc']}
  log file = {self.path('logs', 'smbd.log')}
  log level = 1
  server min protocol = SMB2
[{SHARE}]
  path = {self.share}
  read only = no
  store dos attributes = yes
""")
        subprocess.run(["smbpasswd", "-c", conf, "-s", "-a", SMB_USER],
                       input=f"{SMB_PASSWORD}\n{SMB_PASSWORD}\n", capture_output=True,
                       text=True, check=True)
        fd = os.open(self.credentials, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        with os.fdopen(fd, "w") as f:
            f.write(f"username={SMB_USER}\npassword={SMB_PASSWORD}\n")
        self.state["smb_conf"] = conf
        self.start_smbd()

    def start_smbd(self):
        conf = self.state["smb_conf"]
        argv = ["smbd", "--foreground", "--no-process-group", "-s", conf, "--debug-stdout"]
        detached(in_ns(self.ns("srv"), *argv), self.path("logs", "smbd.out"))
        wait_for("smbd", lambda: self._port_open(445), seconds=20)

    def stop_smbd(self):
        """Stops every smbd of the bed (the main one and its children), by pid."""
        for pid in self._pids("srv"):
            if self._comm(pid).startswith("smbd"):
                self._kill(pid, signal.SIGKILL)

    def _port_open(self, port):
        probe = in_ns(self.ns("cli"), "python3", "-c",
                      f"import socket; socket.create_connection(('{SERVER_IP}', {port}), 1)")
        return sh(*probe, check=False).returncode == 0

    def _sshd(self):
        base = self.path("ssh")
        hostkey, userkey = os.path.join(base, "host_key"), os.path.join(base, "user_key")
        for key in (hostkey, userkey):
            if not os.path.exists(key):
                sh("ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", key)
        shutil.copy(userkey + ".pub", os.path.join(base, "authorized_keys"))
        conf = os.path.join(base, "sshd_config")
        with open(conf, "w") as f:
            f.write(f"""ListenAddress {SERVER_IP}
HostKey {hostkey}
AuthorizedKeysFile {base}/authorized_keys
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
PidFile {base}/sshd.pid
Subsystem sftp internal-sftp
""")
        os.makedirs("/run/sshd", exist_ok=True)  # sshd's privilege separation folder
        detached(in_ns(self.ns("srv"), "/usr/sbin/sshd", "-D", "-e", "-f", conf),
                 self.path("logs", "sshd.log"))
        wait_for("sshd", lambda: self._port_open(22), seconds=20)
        self.state["ssh_key"] = userkey

    def _mount_smb(self, role="cli", mnt=None):
        """Mounts the server through smbnetfs at `mnt` (FOLDER/mnt/smb), its daemon in the
        network of namespace `role`."""
        home = self.path("samba", "client")
        os.makedirs(os.path.join(home, ".smb"), exist_ok=True)
        with open(os.path.join(home, ".smb", "smb.conf"), "w") as f:
            f.write("[global]\n  client min protocol = SMB2\n  name resolve order = host\n")
        conf = os.path.join(home, ".smb", "smbnetfs.conf")
        with open(conf, "w") as f:
            f.write(f'auth "{SMB_USER}" "{SMB_PASSWORD}"\n'
                    'smb_query_browsers "false"\n'
                    # A failed look-up is cached only briefly: with the default of 3 s a
                    # name that was missing a moment ago stays missing for the next run.
                    'neg_cache_timeout "50"\n')
            if self.state.get("smb_timeout_ms") is not None:
                f.write(f'smb_timeout "{self.state["smb_timeout_ms"]:d}"\n'
                        f'reply_timeout "{max(1, self.state["smb_timeout_ms"] // 1000):d}"\n')
        os.chmod(conf, 0o600)
        mnt = mnt or self.path("mnt", "smb")
        opts = ",".join([f"config={conf}", "log_file=" + self.path("logs", f"smbnetfs-{role}.log"),
                         "allow_other"])
        env = dict(os.environ, HOME=home)
        if mnt not in self.state["mounts"]:
            self.state["mounts"].append(mnt)
        self.save()
        with open(self.path("logs", "smbnetfs.out"), "ab") as out:
            subprocess.run(in_net_only(self.ns(role), "smbnetfs", mnt, "-o", opts), env=env,
                           stdin=subprocess.DEVNULL, stdout=out, stderr=out, check=True)
        wait_for("the SMB share", lambda: os.path.isdir(os.path.join(mnt, SERVER_IP, SHARE)),
                 seconds=30)

    def _mount_ssh(self):
        mnt = self.ssh_mount
        opts = ",".join([
            f"IdentityFile={self.state['ssh_key']}", "StrictHostKeyChecking=no",
            "UserKnownHostsFile=/dev/null", "BatchMode=yes", "LogLevel=ERROR",
            # Without these a server that stops answering hangs every call for good.
            "ServerAliveInterval=2", "ServerAliveCountMax=3", "ConnectTimeout=10",
            "allow_other"] + ([f"dcache_timeout={self.state['ssh_cache_s']:g}"]
                              if self.state.get("ssh_cache_s") is not None else []))
        with open(self.path("logs", "sshfs.out"), "ab") as out:
            subprocess.run(in_net_only(self.ns("cli"), "sshfs", f"root@{SERVER_IP}:{self.share}",
                                       mnt, "-o", opts),
                           stdin=subprocess.DEVNULL, stdout=out, stderr=out, check=True)
        if mnt not in self.state["mounts"]:
            self.state["mounts"].append(mnt)
        self.save()
        wait_for("the sshfs mount", lambda: os.path.ismount(mnt), seconds=30)

    # --- while up -----------------------------------------------------------------------

    def rtt(self, count=10):
        """The mean round trip to the server, in ms."""
        out = sh(*in_ns(self.ns("cli"), "ping", "-q", "-c", str(count), "-i", "0.05",
                        SERVER_IP)).stdout
        m = re.search(r"= [\d.]+/([\d.]+)/", out)
        return float(m.group(1))

    def wirefilter(self, command):
        """Sends a command to wirefilter's management socket, e.g. "loss 100"."""
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            s.settimeout(5)
            s.connect(self.state["wirefilter_mgmt"])
            s.sendall(command.encode() + b"\n")
            time.sleep(0.2)

    def mount_pid(self, name):
        """The pid of the FUSE daemon of mount "smbnetfs" or "sshfs"."""
        for pid in self._pids("cli"):
            if self._comm(pid) == name:
                return pid
        return None

    def restore(self):
        """After a test that took the server away: the link passes everything again, the
        servers run, and both mounts answer."""
        self.wirefilter("loss 0")
        self.wirefilter("bandwidth 0")
        if not self._port_open(445):
            self.start_smbd()
        if not self._port_open(22):
            ssh = self.path("ssh")
            detached(in_ns(self.ns("srv"), "/usr/sbin/sshd", "-D", "-e", "-f",
                           os.path.join(ssh, "sshd_config")), self.path("logs", "sshd.log"))
            wait_for("sshd", lambda: self._port_open(22), seconds=20)
        for name, mnt, mount in (("smbnetfs", self.path("mnt", "smb"), self._mount_smb),
                                 ("sshfs", self.ssh_mount, self._mount_ssh)):
            if not self._answers(mnt):
                sh("umount", "-l", mnt, check=False)
                pid = self.mount_pid(name)
                if pid:
                    self._kill(pid, signal.SIGKILL)
                mount()

    def _answers(self, mnt):
        probe = sh("timeout", "5", "ls", mnt, check=False)
        return probe.returncode == 0 and os.path.ismount(mnt)

    def stop_sshd(self):
        for pid in self._pids("srv"):
            if self._comm(pid) == "sshd":
                self._kill(pid, signal.SIGKILL)

    # --- down ---------------------------------------------------------------------------

    def _pids(self, role):
        done = sh("ip", "netns", "pids", self.ns(role), check=False)
        return [int(p) for p in done.stdout.split()] if done.returncode == 0 else []

    @staticmethod
    def _comm(pid):
        try:
            with open(f"/proc/{pid}/comm") as f:
                return f.read().strip()
        except OSError:
            return ""

    @staticmethod
    def _kill(pid, sig):
        try:
            os.kill(pid, sig)
        except ProcessLookupError:
            pass

    def down(self):
        for mnt in reversed(self.state.get("mounts", [])):
            if os.path.ismount(mnt):
                sh("umount", "-l", mnt, check=False)
        for ns in self.state.get("namespaces", []):
            role = ns.rsplit("-", 1)[1]
            for sig in (signal.SIGTERM, signal.SIGKILL):
                for pid in self._pids(role):
                    self._kill(pid, sig)
                deadline = time.monotonic() + 3
                while self._pids(role) and time.monotonic() < deadline:
                    time.sleep(0.05)
            sh("ip", "netns", "del", ns, check=False)
        self.state["namespaces"], self.state["mounts"] = [], []
        if os.path.isdir(self.dir):
            self.save()


def main():
    if os.geteuid() != 0:
        raise SystemExit("share_bed.py: run as root")
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    sub = parser.add_subparsers(dest="command", required=True)
    p = sub.add_parser("up")
    p.add_argument("--rtt-ms", type=float, default=1.0)
    p.add_argument("--jitter-ms", type=float, default=0.0)
    p.add_argument("--ssh-cache-s", type=float, default=None)
    p.add_argument("--smb-timeout-ms", type=int, default=None)
    p.add_argument("--dir", default=None)
    for name in ("down", "rtt"):
        sub.add_parser(name).add_argument("folder")
    args = parser.parse_args()
    if args.command == "up":
        folder = args.dir or tempfile.mkdtemp(prefix="kvshare-")
        os.makedirs(folder, exist_ok=True)
        bed = Bed(folder).up(args.rtt_ms, args.jitter_ms, args.ssh_cache_s,
                                                  args.smb_timeout_ms)
        print(folder)
        print(json.dumps(dict(bed.state, **bed.mounts()), indent=1))
    elif args.command == "down":
        Bed.load(args.folder).down()
    else:
        print(f"{Bed.load(args.folder).rtt():.3f} ms")


if __name__ == "__main__":
    sys.exit(main())
