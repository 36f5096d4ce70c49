"""Folders and files the program may not read or write, a destination that is a folder: each
is passed over silently, nothing is lost, and the run goes on to the launch.

Permissions do not bind root, so the program runs as the user nobody (setpriv); as a user who
is not root, as that user, and the cases that need a file of another owner are skipped.
Each case lists what must hold after the run: "old" (as before), "absent", or the source whose
whole content and time the file must now have.
"""

import os
import time

import pytest

import kvfault

DAY_AGO = (int(time.time()) - 86400) * 10**9
HOUR_AGO = (int(time.time()) - 3600) * 10**9
ROOT = 0


class Tree:
    """Files and folders of a case, made as root and handed to their owners."""

    def __init__(self, kv):
        self.kv = kv
        self.user = kv.user if kv.user is not None else os.geteuid()
        self.source_states = {}

    def folder(self, path, owner="user"):
        path.mkdir(parents=True, exist_ok=True)
        path.chmod(0o755)
        self._own(path, owner)
        return path

    def file(self, path, size=1000, owner="user", mode=0o644, age=DAY_AGO):
        path.parent.mkdir(parents=True, exist_ok=True)
        kvfault.random_file(path, size)
        os.utime(path, ns=(age, age))
        self._own(path, owner)
        path.chmod(mode)
        return path

    def source(self, path, size=1000, mode=0o644):
        """A newer version, owned by root and readable by all unless `mode` says otherwise."""
        self.file(path, size, owner="root", mode=0o644, age=HOUR_AGO)
        self.source_states[path] = kvfault.state(path)
        path.chmod(mode)
        return path

    def lock(self, path, mode):
        """Takes permissions away once everything below is made."""
        path.chmod(mode)

    def _own(self, path, owner):
        if os.geteuid() == 0:
            uid = ROOT if owner == "root" else self.user
            os.chown(path, uid, uid)


def copy_setup(kv, tree, files):
    v, l = kv.base / "versions", kv.base / "local"
    action = kvfault.write_action(kv.base / "action.ini", files=files, run=kv.run_spec(),
                                  setup={"VERSFOLDER": f"{v}/", "LOCALFOLDER": f"{l}/"})
    return v, l, action


def mirror_setup(kv):
    s, t = kv.base / "tree", kv.base / "mirror"
    action = kvfault.write_action(kv.base / "action.ini", run=kv.run_spec(),
                                  syncdirs={"SOURCEDIR": s, "TARGETDIR": t})
    return s, t, action


# Each case makes its files and returns (action file, {path: expected}, the pair of folders
# to look for temporaries in).

def readonly_destination(kv, t):
    v, l, action = copy_setup(kv, t, ["app.bin", "next.txt"])
    t.folder(v, "root")
    t.folder(l)
    t.source(v / "app.bin")
    t.source(v / "next.txt")
    t.file(l / "app.bin", mode=0o444)
    return action, {l / "app.bin": "old", l / "next.txt": v / "next.txt"}, l


def locked_folder_file_of_another(kv, t):
    v, l, action = copy_setup(kv, t, ["app.bin", "new.txt"])
    t.folder(v, "root")
    t.folder(l, "root")
    t.source(v / "app.bin")
    t.source(v / "new.txt")
    t.file(l / "app.bin", owner="root")
    return action, {l / "app.bin": "old", l / "new.txt": "absent"}, l


def locked_folder_own_writable_file(kv, t):
    # No temporary can be made beside it, and the file is not written in place (a crash there
    # would leave it half-written): it stays as it was.
    v, l, action = copy_setup(kv, t, ["app.bin"])
    t.folder(v, "root")
    t.folder(l, "root")
    t.source(v / "app.bin", 1 << 20)
    t.file(l / "app.bin", 4096)
    return action, {l / "app.bin": "old"}, l


def writable_folder_file_of_another(kv, t):
    # The folder is the user's, so the user may replace any file in it; the file is replaced
    # whole, as on any POSIX system where the folder's owner replaces a file by rename.
    v, l, action = copy_setup(kv, t, ["app.bin"])
    t.folder(v, "root")
    t.folder(l)
    t.source(v / "app.bin")
    t.file(l / "app.bin", owner="root")
    return action, {l / "app.bin": v / "app.bin"}, l


def destination_is_folder(kv, t):
    v, l, action = copy_setup(kv, t, ["app.bin", "next.txt"])
    t.folder(v, "root")
    t.folder(l)
    t.source(v / "app.bin")
    t.source(v / "next.txt")
    t.folder(l / "app.bin")
    t.file(l / "app.bin" / "inside.txt")
    return action, {l / "app.bin" / "inside.txt": "old", l / "next.txt": v / "next.txt"}, l


def unlistable_source_folder(kv, t):
    # Without read permission the folder cannot be listed, but its files can still be opened:
    # the plain entry is copied, the mask finds nothing.
    v, l, action = copy_setup(kv, t, ["app.bin", "*.dll"])
    t.folder(v, "root")
    t.folder(l)
    t.source(v / "app.bin")
    t.source(v / "lib.dll")
    t.lock(v, 0o311)
    return action, {l / "app.bin": v / "app.bin", l / "lib.dll": "absent"}, l


def inaccessible_source_folder(kv, t):
    v, l, action = copy_setup(kv, t, ["app.bin", "next.txt"])
    t.folder(v, "root")
    t.folder(l)
    t.source(v / "app.bin")
    t.source(v / "next.txt")
    t.file(l / "app.bin")
    t.lock(v, 0o000)
    return action, {l / "app.bin": "old", l / "next.txt": "absent"}, l


def unreadable_source_file(kv, t):
    v, l, action = copy_setup(kv, t, ["app.bin", "next.txt"])
    t.folder(v, "root")
    t.folder(l)
    t.source(v / "app.bin", mode=0o000)
    t.source(v / "next.txt")
    t.file(l / "app.bin")
    return action, {l / "app.bin": "old", l / "next.txt": v / "next.txt"}, l


def mirror_unreadable_source_subfolder(kv, t):
    s, m, action = mirror_setup(kv)
    t.folder(s, "root")
    t.folder(m)
    t.source(s / "open" / "a.txt")
    t.source(s / "locked" / "b.txt")
    t.source(s / "root.txt")
    t.file(m / "locked" / "b.txt")
    t.lock(s / "locked", 0o000)
    return action, {m / "open" / "a.txt": s / "open" / "a.txt", m / "locked" / "b.txt": "old",
                    m / "root.txt": s / "root.txt"}, m


def mirror_unreadable_source_root(kv, t):
    s, m, action = mirror_setup(kv)
    t.folder(s, "root")
    t.folder(m)
    t.source(s / "a.txt")
    t.file(m / "a.txt")
    t.lock(s, 0o311)
    return action, {m / "a.txt": "old"}, m


def mirror_target_is_folder(kv, t):
    s, m, action = mirror_setup(kv)
    t.folder(s, "root")
    t.folder(m)
    t.source(s / "app.bin")
    t.source(s / "z.txt")
    t.folder(m / "app.bin")
    t.file(m / "app.bin" / "inside.txt")
    return action, {m / "app.bin" / "inside.txt": "old", m / "z.txt": s / "z.txt"}, m


def mirror_locked_target_subfolder(kv, t):
    # The subfolder is not the user's: nothing can be made in it or below it.
    s, m, action = mirror_setup(kv)
    t.folder(s, "root")
    t.folder(m)
    t.source(s / "top.txt")
    t.source(s / "sub" / "a.txt")
    t.source(s / "sub" / "deeper" / "b.txt")
    t.source(s / "sub" / "old.txt")
    t.folder(m / "sub", "root")
    t.file(m / "sub" / "old.txt", owner="root")
    return action, {m / "top.txt": s / "top.txt", m / "sub" / "a.txt": "absent",
                    m / "sub" / "deeper" / "b.txt": "absent", m / "sub" / "old.txt": "old"}, m


def mirror_readonly_target_file(kv, t):
    s, m, action = mirror_setup(kv)
    t.folder(s, "root")
    t.folder(m)
    t.source(s / "ro.txt")
    t.source(s / "rw.txt")
    t.file(m / "ro.txt", mode=0o444)
    t.file(m / "rw.txt")
    return action, {m / "ro.txt": "old", m / "rw.txt": s / "rw.txt"}, m


CASES = {
    "destination read-only (no write bit)": (readonly_destination, False),
    "destination folder not writable, file of another user": (locked_folder_file_of_another,
                                                              True),
    "destination folder not writable, own writable file": (locked_folder_own_writable_file,
                                                           False),
    "destination folder writable, file of another user": (writable_folder_file_of_another,
                                                          True),
    "destination is a folder": (destination_is_folder, False),
    "versions folder not listable (-wx)": (unlistable_source_folder, False),
    "versions folder inaccessible (000)": (inaccessible_source_folder, False),
    "source file unreadable (000)": (unreadable_source_file, False),
    "mirror: source subfolder inaccessible": (mirror_unreadable_source_subfolder, False),
    "mirror: source folder not listable": (mirror_unreadable_source_root, False),
    "mirror: target is a folder": (mirror_target_is_folder, False),
    "mirror: target subfolder of another user": (mirror_locked_target_subfolder, True),
    "mirror: target file read-only": (mirror_readonly_target_file, False),
}


@pytest.mark.parametrize("case", CASES)
def test_passed_over_silently_nothing_lost_and_the_run_goes_on(kv_user, note, case):
    make, needs_other_owner = CASES[case]
    if needs_other_owner and os.geteuid() != 0:
        pytest.skip("needs a file of another user, which only root can make")
    tree = Tree(kv_user)
    action, expected, dest_root = make(kv_user, tree)
    before = {p: kvfault.state(p) for p in expected}
    result = kv_user.run(action)
    assert result.code == 0, result.output
    assert result.launched, "the run did not go on to the launch"
    assert result.output.strip() == "", f"the program said something: {result.output}"
    seen = []
    for path, want in expected.items():
        got = kvfault.state(path)
        if want == "old":
            assert got == before[path], f"{path} changed"
        elif want == "absent":
            assert got is None, f"{path} appeared"
        else:
            assert got == tree.source_states[want], f"{path} is not the whole new version"
        seen.append(f"{path.name} {'new' if isinstance(want, os.PathLike) else want}")
    assert kvfault.temporaries(dest_root) == []
    who = "nobody" if kv_user.user is not None else "this user"
    note(f"{case} (as {who}): {', '.join(seen)}; exit 0, launched, nothing said")
