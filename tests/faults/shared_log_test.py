"""The log in a folder shared by a group, as the README sets one up (root:group, setgid and
sticky, a default ACL): each user's lines land in the user's own log ([USERNAME]) or in one
the group shares, nobody removes another's log, and a link another member plants is never
followed, neither at the log's name nor at a folder on its way, also when the log is rotated.

Needs root, to run users of one group (setpriv) and to give links to another owner.
"""

import os
import socket
import subprocess

import pytest

import kvfault

GROUP = 23400
ALICE, BOB, MALLORY = 23401, 23402, 23403  # numbers only: the log names them so
LIMIT = 4 << 20

pytestmark = pytest.mark.skipif(os.geteuid() != 0,
                                reason="needs root to run users of one group")


class Member(kvfault.Kv):
    """Runs the program as one member of GROUP."""

    def __init__(self, uid, **kw):
        self.uid = uid
        super().__init__(user=uid, **kw)

    def prefix(self):
        return ["setpriv", f"--reuid={self.uid}", f"--regid={self.uid}", f"--groups={GROUP}"]


@pytest.fixture
def members(exe):
    made = {uid: Member(uid, exe=exe) for uid in (ALICE, BOB)}
    yield made
    for kv in made.values():
        kv.cleanup()


def log_folder(path):
    """The README's recipe."""
    path.mkdir()
    os.chown(path, 0, GROUP)
    path.chmod(0o3770)
    subprocess.run(["setfacl", "-d", "-m", f"g:{GROUP}:rw", str(path)], check=True)
    return path


def run(kv, logfile, versions):
    action = kvfault.write_action(kv.base / "action.ini", files=["app.dat"],
                                  run=kv.run_spec(),
                                  setup={"VERSFOLDER": f"{versions}/",
                                         "LOCALFOLDER": f"{kv.base}/local/",
                                         "LOGFILE": str(logfile)})
    result = kv.run(action)
    assert result.code == 0 and result.launched, result


def starts(path):
    if not path.exists():
        return []
    # "…, user NAME, KestrovaVers 1.0.0": the user's name is the field before the version.
    return [line.split(" user ")[1].split(", ")[0] for line in path.read_text().splitlines()
            if " start: " in line]


def prepare(members):
    base = members[ALICE].base
    versions = base / "versions"
    versions.mkdir()
    (versions / "app.dat").write_text("app")
    for kv in members.values():
        (kv.base / "local").mkdir()
        os.chown(kv.base / "local", kv.uid, kv.uid)
    return versions, log_folder(base / "logs")


def test_each_user_logs_to_a_log_of_their_own_or_the_shared_one(members, note):
    versions, logs = prepare(members)
    computer = socket.gethostname().split(".")[0].upper()[:15]
    for uid in (ALICE, BOB, ALICE, BOB):
        run(members[uid], logs / "[USERNAME].log", versions)
        run(members[uid], logs / "[COMPUTERNAME].log", versions)
    for uid in (ALICE, BOB):
        mine = logs / f"{uid}.log"
        assert starts(mine) == [str(uid)] * 2
        assert os.stat(mine).st_uid == uid and os.stat(mine).st_gid == GROUP
    assert starts(logs / f"{computer}.log") == [str(ALICE), str(BOB)] * 2
    # Sticky: another member cannot remove or replace a log that is not theirs.
    gone = subprocess.run(["setpriv", f"--reuid={MALLORY}", f"--regid={MALLORY}",
                           f"--groups={GROUP}", "rm", "-f", str(logs / f"{ALICE}.log")])
    assert gone.returncode != 0 and (logs / f"{ALICE}.log").exists()
    note("shared log folder root:group 3770 with a default ACL: two users in turn, each "
         "[USERNAME] log holds only its user's lines, the [COMPUTERNAME] log both users'; "
         "a third member cannot remove another's log")


@pytest.mark.parametrize("where", ["name", "folder"])
def test_a_link_another_member_plants_is_not_followed(members, note, where):
    versions, logs = prepare(members)
    bob = members[BOB]
    victim = bob.home / ".bashrc"
    # Through a folder, past the limit: a rotation would move it.
    victim.write_bytes(b"# bob's\n" + b"x" * (LIMIT if where == "folder" else 0))
    os.chown(victim, BOB, BOB)
    before = kvfault.sha256(victim)
    if where == "name":
        link = logfile = logs / "ws.log"
        os.symlink(victim, link)
    else:
        link, logfile = logs / "bob", logs / "bob" / ".bashrc"
        os.symlink(bob.home, link)
    os.lchown(link, MALLORY, GROUP)
    # Bob's own link is followed, as links of the user are everywhere else.
    own = bob.home / "mine.log"
    own.write_text("")
    os.chown(own, BOB, BOB)
    os.symlink(own, logs / "mine.log")
    os.lchown(logs / "mine.log", BOB, BOB)

    run(bob, logfile, versions)
    run(bob, logs / "mine.log", versions)

    assert kvfault.sha256(victim) == before and sorted(os.listdir(bob.home)) == [
        ".bashrc", "mine.log"], "written through another member's link"
    assert os.path.islink(link) and sorted(os.listdir(logs)) == sorted([link.name, "mine.log"])
    assert starts(own) == [str(BOB)]
    note(f"a link of another member at the log's {where}: not followed, nothing written or "
         "renamed (through the folder, a victim past the size limit); the user's own link "
         "followed")
