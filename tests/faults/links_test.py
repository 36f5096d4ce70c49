"""Links planted by another user in a local folder or mirror target that others may write in
(a shared, sticky folder): the program follows a link only when it is the running user's or
root's, so nothing outside the local folder or target tree is written through it. A link of
anyone else is replaced by the file itself, or passed over where the sticky folder forbids
that; a linked folder of anyone else is not entered. Links of the running user, as an
administrator makes them (app.so -> app.so.1.2), are still updated at their target.

Needs root, to give links to other owners (lchown); the program runs as root, as from a login
script, and as the user nobody (setpriv).
"""

import os
import time

import pytest

import kvfault

STRANGER = 12345  # a user with nothing of its own here
HOUR_AGO = (int(time.time()) - 3600) * 10**9
DAY_AGO = HOUR_AGO - 23 * 3600 * 10**9

pytestmark = pytest.mark.skipif(os.geteuid() != 0,
                                reason="needs root to give links to another user")


def snapshot(root):
    """Every entry below `root`: kind, mode, owner, data or link text."""
    out = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(folder, name)
            st = os.lstat(path)
            if os.path.islink(path):
                what = ("link", os.readlink(path))
            elif os.path.isfile(path):
                what = ("file", kvfault.sha256(path))
            else:
                what = ("folder",)
            out[os.path.relpath(path, root)] = (st.st_mode, st.st_uid, what)
    return out


def plant(link, target, owner):
    os.symlink(target, link)
    os.lchown(link, owner, owner)


def shared_folder(path, owner=0):
    path.mkdir(parents=True)
    os.chown(path, owner, owner)
    path.chmod(0o1777)
    return path


def newer_source(path, size=1000):
    path.parent.mkdir(parents=True, exist_ok=True)
    kvfault.random_file(path, size)
    path.chmod(0o755)
    os.utime(path, ns=(HOUR_AGO, HOUR_AGO))
    return kvfault.state(path)


@pytest.mark.parametrize("runner", ["root", "nobody"])
def test_links_of_another_user_write_nothing_outside(exe, note, runner):
    uid = 0 if runner == "root" else kvfault.NOBODY
    planter = kvfault.NOBODY if runner == "root" else STRANGER
    kv = kvfault.Kv(exe=exe, user=None if uid == 0 else uid)
    try:
        b = kv.base
        versions, tree = b / "versions", b / "tree"
        local, mirror = shared_folder(b / "local"), shared_folder(b / "mirror")
        victim = b / "victim"
        victim.mkdir()
        os.chown(victim, uid, uid)  # writable for the runner, so only the link rule keeps it
        for name in ("passwd", "data.cfg"):
            kvfault.random_file(victim / name, 300)
            os.chown(victim / name, uid, uid)
            os.utime(victim / name, ns=(DAY_AGO, DAY_AGO))
        new = {name: newer_source(versions / name) for name in ("app", "lib.so", "app.so")}
        newer_source(tree / "sub" / "data.cfg")
        newer_source(tree / "sub" / "deeper" / "more.cfg")
        # Planted by another user.
        plant(local / "app", victim / "passwd", planter)
        plant(local / "lib.so", victim / "newfile.so", planter)
        plant(mirror / "sub", victim, planter)
        # The runner's own: kept, and its target updated.
        kvfault.random_file(local / "app.so.1.2", 300)
        os.utime(local / "app.so.1.2", ns=(DAY_AGO, DAY_AGO))
        plant(local / "app.so", "app.so.1.2", uid)
        os.chown(local / "app.so.1.2", uid, uid)
        action = kvfault.write_action(
            b / "action.ini", files=["app", "lib.so", "app.so"], run=kv.run_spec(),
            setup={"VERSFOLDER": f"{versions}/", "LOCALFOLDER": f"{local}/"},
            syncdirs={"SOURCEDIR": tree, "TARGETDIR": mirror})
        before = snapshot(victim)

        result = kv.run(action)

        assert result.code == 0 and result.launched, result
        assert snapshot(victim) == before, "written through another user's link"
        assert os.path.islink(mirror / "sub") and not (mirror / "sub" / "deeper").exists()
        assert os.path.islink(local / "app.so")
        assert kvfault.state(local / "app.so.1.2") == new["app.so"]
        if runner == "root":
            # Root may replace any link: the file takes the link's place.
            for name in ("app", "lib.so"):
                assert not os.path.islink(local / name) and kvfault.state(local / name) == new[name]
                assert os.stat(local / name).st_mode & 0o022 == 0
        else:
            # The sticky folder keeps the user from replacing another's link: passed over.
            for name in ("app", "lib.so"):
                assert os.path.islink(local / name)
        assert kvfault.temporaries(local) == [] and kvfault.temporaries(mirror) == []
        note(f"as {runner}, links of uid {planter} in 1777 folders: nothing outside written, "
             f"{'links replaced by the files' if runner == 'root' else 'links passed over'}, "
             f"linked folder not entered, own link app.so updated at its target; exit 0, launched")
    finally:
        kv.cleanup()
