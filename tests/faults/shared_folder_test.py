"""A local folder shared by the users of one group, set up as the README says: two members run
the program in turn, and each may update and write what the other's runs made, in the copy
phase and in the mirroring alike. A mode narrowed after the kernel made a file or folder (a
chmod of our own) would show here as a file the other member may not write.

As root only: the members are ids of no account, given the group through setpriv.
"""

import grp
import os
import pwd
import shutil
import subprocess
import time

import pytest

import kvfault

# (recipe for the local folder, the members' umask)
RECIPES = {
    "default ACL": ("acl", 0o022),
    "no ACLs, umask 002": ("plain", 0o002),
}
# Source files and their modes: the copy phase's and the mirroring's, in folders the mirroring
# makes.
COPIED = {"app": 0o775, "app.cfg": 0o664}
MIRRORED = {"data/top.dat": 0o664, "data/sub/a.dat": 0o664, "data/sub/deep/b.bin": 0o775}


def free_ids(count, start=42000):
    """Ids that name no user and no group here."""
    found, n = [], start
    while len(found) < count:
        try:
            pwd.getpwuid(n)
        except KeyError:
            try:
                grp.getgrgid(n)
            except KeyError:
                found.append(n)
        n += 1
    return found


class Member(kvfault.Kv):
    """Runs the program as a member of the group, with a private group of its own."""

    def __init__(self, uid, group, exe):
        self.group = group
        super().__init__(user=uid, exe=exe)

    def prefix(self):
        return ["setpriv", f"--reuid={self.user}", f"--regid={self.user}",
                f"--groups={self.group}"]

    def not_writable(self, paths):
        """Those of `paths` this member may not write (and, for folders, enter)."""
        check = subprocess.run(
            self.prefix() + ["sh", "-c", 'for p; do { [ -w "$p" ] && { [ ! -d "$p" ] || '
                             '[ -x "$p" ]; }; } || echo "$p"; done', "sh", *map(str, paths)],
            capture_output=True, text=True, check=True)
        return check.stdout.split()


@pytest.mark.parametrize("recipe", RECIPES)
def test_members_of_the_group_update_what_the_other_made(exe, recipe, note):
    if os.geteuid() != 0:
        pytest.skip("needs root: two users of one group")
    kind, umask = RECIPES[recipe]
    if kind == "acl" and not shutil.which("setfacl"):
        pytest.fail("setfacl is missing (apt-get install acl)")
    alice_id, bob_id, group = free_ids(3)
    alice, bob = Member(alice_id, group, exe), Member(bob_id, group, exe)
    try:
        base = alice.base
        versions, local = base / "versions", base / "local"
        versions.mkdir(mode=0o755)
        subprocess.run(["install", "-d", "-o", "root", "-g", str(group), "-m", "2775",
                        str(local)], check=True)
        if kind == "acl":
            acl = subprocess.run(["setfacl", "-R", "-m", f"g:{group}:rwX", "-d", "-m",
                                  f"g:{group}:rwx", str(local)], capture_output=True, text=True)
            if acl.returncode != 0:
                pytest.skip(f"no ACLs on this file system: {acl.stderr.strip()}")
        sources = {**{name: versions / name for name in COPIED},
                   **{name: versions / name for name in MIRRORED}}
        modes = {**COPIED, **MIRRORED}
        for turn, member in enumerate([alice, bob, alice]):
            age = (int(time.time()) - 3600 + turn * 60) * 10**9
            for name, path in sources.items():
                path.parent.mkdir(parents=True, exist_ok=True)
                path.parent.chmod(0o755)
                kvfault.random_file(path, 1000 + turn)
                path.chmod(modes[name])
                os.utime(path, ns=(age, age))
            action = kvfault.write_action(
                member.base / "action.ini", files=list(COPIED), run=member.run_spec(),
                setup={"VERSFOLDER": f"{versions}/", "LOCALFOLDER": f"{local}/"},
                syncdirs={"SOURCEDIR": versions / "data", "TARGETDIR": local / "data"})
            member.base.chmod(0o755)
            action.chmod(0o644)
            result = member.run(action, umask=umask)
            assert result.code == 0 and result.launched, result.output
            who = "alice" if member is alice else "bob"
            for name, path in sources.items():
                assert kvfault.state(local / name) == kvfault.state(path), (who, turn, name)
                assert (local / name).stat().st_mode & 0o7777 == modes[name], (who, name)
            assert kvfault.temporaries(local) == []
            other = bob if member is alice else alice
            made = [local / name for name in sources] + [
                local / "data", local / "data" / "sub", local / "data" / "sub" / "deep"]
            assert other.not_writable(made) == [], f"after {who}'s run {turn + 1}"
        note(f"shared local folder ({recipe}): three runs by two members in turn, every "
             f"file and folder writable by the other")
    finally:
        alice.cleanup()
        bob.cleanup()
