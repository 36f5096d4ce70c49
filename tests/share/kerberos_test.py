"""The SMB helper's logon against a domain controller of its own (Samba as an AD DC in a
network namespace, no delay): the user's Kerberos ticket where there is one, before the
credentials file; the credentials where the ticket does not serve; guest where neither is
given. Which logon the server took is read from its own audit log.

Two namespaces of our own, kvkrb-ID-{srv,cli}, joined by a veth pair (10.215.0.0/24); the
client resolves the controller's name through /etc/netns/kvkrb-ID-cli/hosts, which
`ip netns exec` puts in place of /etc/hosts for it alone. All of it goes in teardown."""

import errno
import os
import re
import secrets
import shutil
import subprocess
import time

import pytest

from share_bed import sh
from smb_helper_test import Helper, credentials_file

SRV_IP, CLI_IP = "10.215.0.2", "10.215.0.1"
REALM, DOMAIN = "KV.TEST", "KV"
USER, PASSWORD = "administrator", "Kv-Test-Pass1"  # a throwaway domain's, made per run
AUTHZ = re.compile(r"Successful AuthZ: \[SMB2,(\w+)\] user \[([^]]*)\]\\\[([^]]*)\]")


def _listening(ns, port):
    out = subprocess.run(["ip", "netns", "exec", ns, "ss", "-ltnH", f"sport = :{port}"],
                         capture_output=True, text=True).stdout
    return bool(out.strip())


class Controller:
    def __init__(self, root):
        self.id = secrets.token_hex(2)
        self.srv, self.cli = f"kvkrb-{self.id}-srv", f"kvkrb-{self.id}-cli"
        # A name of its own: the client library keeps the addresses of names it looked up.
        self.host = f"kvdc{self.id}"
        self.fqdn = f"{self.host}.{REALM.lower()}"
        self.root = root
        self.dc = root / "dc"
        self.share = root / "share"
        self.hosts = f"/etc/netns/{self.cli}"
        self.krb5_conf = root / "krb5.conf"
        self.samba = None

    def up(self):
        for ns in (self.srv, self.cli):
            sh("ip", "netns", "add", ns)
        sh("ip", "link", "add", "kvk0", "netns", self.srv, "type", "veth", "peer", "kvk1",
            "netns", self.cli)
        for ns, dev, ip in ((self.srv, "kvk0", SRV_IP), (self.cli, "kvk1", CLI_IP)):
            sh("ip", "-n", ns, "addr", "add", f"{ip}/24", "dev", dev)
            sh("ip", "-n", ns, "link", "set", dev, "up")
            sh("ip", "-n", ns, "link", "set", "lo", "up")
        sh("ip", "netns", "exec", self.srv, "samba-tool", "domain", "provision",
            f"--realm={REALM}", f"--domain={DOMAIN}", "--server-role=dc", "--dns-backend=NONE",
            f"--adminpass={PASSWORD}", f"--targetdir={self.dc}", f"--host-name={self.host}",
            f"--host-ip={SRV_IP}", f"--option=interfaces={SRV_IP}/24",
            "--option=bind interfaces only=yes")
        self.share.mkdir()
        (self.share / "a.txt").write_text("hello")
        conf = self.dc / "etc" / "smb.conf"
        text = conf.read_text()
        text = re.sub(r"(?m)^\s*server services = .*$",
                      "\tserver services = s3fs, rpc, ldap, cldap, kdc, drepl, winbindd, kcc", text)
        text = re.sub(r"(?m)^\s*log file = .*$", f"\tlog file = {self.dc}/log.%m\n"
                      f"\tpid directory = {self.dc}/pid\n\tlog level = 1 auth_audit:5\n"
                      "\tload printers = no\n\tprinting = bsd\n\tprintcap name = /dev/null", text)
        text += f"\n[kvshare]\n\tpath = {self.share}\n\tread only = no\n"
        conf.write_text(text)
        (self.dc / "pid").mkdir(exist_ok=True)
        self.samba = subprocess.Popen(
            ["ip", "netns", "exec", self.srv, "samba", "-i", "-M", "single", "-s", str(conf)],
            stdin=subprocess.DEVNULL, stdout=open(self.root / "samba.out", "wb"),
            stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 60
        while not (_listening(self.srv, 445) and _listening(self.srv, 88)):
            assert self.samba.poll() is None, (self.root / "samba.out").read_text()[-2000:]
            assert time.monotonic() < deadline, "the domain controller did not start"
            time.sleep(0.2)
        os.makedirs(self.hosts, exist_ok=True)
        with open(f"{self.hosts}/hosts", "w") as f:
            f.write(f"127.0.0.1 localhost\n{SRV_IP} {self.fqdn} {self.host}\n")
        self.krb5_conf.write_text(
            f"[libdefaults]\n\tdefault_realm = {REALM}\n\tdns_lookup_kdc = false\n"
            f"\tdns_lookup_realm = false\n\trdns = false\n"
            f"[realms]\n\t{REALM} = {{\n\t\tkdc = {SRV_IP}\n\t}}\n")

    def down(self):
        for ns in (self.srv, self.cli):
            pids = subprocess.run(["ip", "netns", "pids", ns], capture_output=True,
                                  text=True).stdout.split()
            for pid in pids:
                try:
                    os.kill(int(pid), 9)
                except ProcessLookupError:
                    pass
        if self.samba:
            self.samba.kill()
            self.samba.wait()
        for ns in (self.srv, self.cli):
            subprocess.run(["ip", "netns", "del", ns], capture_output=True)
        shutil.rmtree(self.hosts, ignore_errors=True)

    def env(self, ccache):
        return dict(os.environ, KRB5_CONFIG=str(self.krb5_conf), KRB5CCNAME=f"FILE:{ccache}")

    def kinit(self, ccache):
        subprocess.run(["ip", "netns", "exec", self.cli, "kinit", f"{USER}@{REALM}"],
                       input=PASSWORD + "\n", capture_output=True, text=True, check=True,
                       env=self.env(ccache))

    def wait_for_logons(self):
        """Until a logon with a ticket lists the share: the ports listen before the server
        checks tickets (its first answers are then EIO)."""
        ticket = self.root / "first-ticket"
        self.kinit(ticket)
        deadline = time.monotonic() + 60
        while True:
            h = Helper(None, "", enter=["ip", "netns", "exec", self.cli], env=self.env(ticket))
            try:
                if h.list(f"smb://{self.fqdn}/kvshare/")[1] == 0:
                    return
            finally:
                h.close()
            assert time.monotonic() < deadline, "the domain controller takes no logons"
            time.sleep(0.2)

    def logons(self):
        """Every logon the file server took so far: (method, domain, user)."""
        found = []
        for log in self.dc.glob("log.*"):
            found += AUTHZ.findall(log.read_text(errors="replace"))
        return found


@pytest.fixture(scope="module")
def controller(tmp_path_factory):
    if os.geteuid() != 0:
        pytest.skip("needs root (network namespaces)")
    missing = [t for t in ("samba-tool", "samba", "kinit") if not shutil.which(t)]
    if missing or not os.path.isdir("/usr/share/samba/setup"):
        pytest.skip(f"missing: {' '.join(missing) or 'samba-ad-dc'} "
                    "(tools/install_deps.sh installs them)")
    c = Controller(tmp_path_factory.mktemp("kerberos"))
    try:
        c.up()
        c.wait_for_logons()
        yield c
    finally:
        c.down()


def test_the_ticket_comes_before_the_credentials_and_these_stand_in_where_it_cannot(
        controller, tmp_path):
    credentials = credentials_file(tmp_path, USER, PASSWORD, DOMAIN)
    ticket = tmp_path / "ticket"
    controller.kinit(ticket)
    broken = tmp_path / "broken-ticket"
    broken.write_text("no ticket cache")
    cases = [
        # (what, ticket cache, credentials, server as named, error, logon the server took)
        ("the ticket alone", ticket, "", controller.fqdn, 0, "krb5"),
        ("the ticket before the credentials", ticket, credentials, controller.fqdn, 0, "krb5"),
        ("a cache with no ticket: the credentials", broken, credentials, controller.fqdn, 0, "NTLMSSP"),
        ("an address, which no ticket names: the credentials", ticket, credentials, SRV_IP, 0,
         "NTLMSSP"),
        ("neither: guest, whom a domain controller refuses", tmp_path / "none", "", controller.fqdn,
         errno.EACCES, None),
    ]
    for what, cache, cred, server, error, logon in cases:
        before = len(controller.logons())
        h = Helper(None, cred, enter=["ip", "netns", "exec", controller.cli],
                   env=controller.env(cache))
        try:
            entries, got = h.list(f"smb://{server}/kvshare/")
            assert got == error, what
            if error == 0:
                assert set(entries) == {"a.txt"}, what
        finally:
            assert h.close() == 0, what
        assert PASSWORD not in h.stderr, what
        if logon:
            deadline = time.monotonic() + 5
            while len(controller.logons()) == before and time.monotonic() < deadline:
                time.sleep(0.05)  # the server writes its log after it answers
            method, domain, user = controller.logons()[-1]
            assert (method, domain, user.lower()) == (logon, DOMAIN, USER), what
