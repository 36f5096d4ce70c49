"""The update run with its versions folder on a share, through each mount of the test bed
and over SMB without a mount (a round trip of about 1 ms): times that survive the trip, the
copy phase's date rule, files changed on the server, odd names, a read-only source, the
server going away mid-run; over SMB also the other spellings of a share's path and the
action file itself on the share."""

import os
import pathlib
import stat
import time

import pytest

import kvfault

T0 = 1_700_000_000  # an even second: the start of a two-second step
NS = 1_000_000_000
EXTRA_NS = 123_456_700  # below the second: kept by SMB (100 ns), dropped by SFTP


def put(path, data, mtime_ns, mode=None):
    path = pathlib.Path(path)
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(data)
    if mode is not None:
        path.chmod(mode)
    os.utime(path, ns=(mtime_ns, mtime_ns))


def wait_seen(client_path, data, timeout=15):
    """Waits until the mount shows the file with these contents: the clients cache
    listings and attributes for a while."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            if pathlib.Path(client_path).read_bytes() == data:
                return os.stat(client_path)
        except OSError:
            pass
        if time.monotonic() > deadline:
            raise AssertionError(f"{client_path}: the mount does not show the server's file")
        time.sleep(0.2)


def snapshot(root):
    """rel path -> (inode, ctime_ns, mtime_ns, data) of every file below root."""
    out = {}
    for rel in kvfault.files_below(root):
        p = os.path.join(os.fsencode(root), rel)
        st = os.stat(p)
        with open(p, "rb") as f:
            out[os.fsdecode(rel)] = (st.st_ino, st.st_ctime_ns, st.st_mtime_ns, f.read())
    return out


def run(kv, action, timeout=120):
    res = kv.run(action, timeout=timeout)
    assert res.code == 0, res.output
    assert res.launched, f"the application was not started: {res.output}"
    return res


def mirror_action(kv, source, target):
    return kvfault.write_action(kv.base / "mirror.ini", syncdirs={
        "SOURCEDIR": source, "TARGETDIR": target}, run=kv.run_spec())


def copy_action(kv, vers, local, entries):
    return kvfault.write_action(kv.base / "copy.ini", setup={
        "VERSFOLDER": f"{vers}/", "LOCALFOLDER": f"{local}/"}, files=entries,
        run=kv.run_spec())


def test_second_mirroring_copies_nothing(place, kv):
    files = {f"d{d}/sub/f{i}.dat": (f"{d}-{i}\n".encode() * (i + 1), (T0 + d * 7 + i) * NS +
                                    EXTRA_NS) for d in range(3) for i in range(4)}
    files["top.dat"] = (b"top\n", T0 * NS + EXTRA_NS)
    for rel, (data, ns) in files.items():
        put(place.server / rel, data, ns)
    for rel, (data, _) in files.items():
        wait_seen(place.client / rel, data)
    target = kv.base / "target"
    action = mirror_action(kv, place.src, target)

    run(kv, action)
    first = snapshot(target)
    assert set(first) == set(files)
    for rel, (_, _, mtime, data) in first.items():
        assert data == files[rel][0]
        assert mtime == os.stat(place.client / rel).st_mtime_ns, rel
        if place.mount != "sshfs":  # SMB keeps the 100-ns parts
            assert mtime == files[rel][1], rel

    run(kv, action)
    assert snapshot(target) == first, "the second mirroring copied again"


# name: (destination's time, source's time, whether it is copied); None: no destination
DATE_CASES = {
    "missing.dat": (None, T0, True),
    "equal.dat": (T0, T0, False),
    "step-later.dat": (T0, T0 + 2, True),
    "same-step.dat": (T0, T0 + 1, False),
    "dest-newer.dat": (T0 + 10, T0, False),
    "a.msk": (T0, T0 + 4, True),
    "b.msk": (T0 + 4, T0 + 4, False),
}


def test_copy_phase_two_second_rule_with_the_share_times(place, kv):
    local = kv.base / "local"
    local.mkdir()
    for name, (dest_s, src_s, _) in DATE_CASES.items():
        put(place.server / name, b"new " + name.encode(), src_s * NS)
        if dest_s is not None:
            put(local / name, b"old " + name.encode(), dest_s * NS)
    for name in DATE_CASES:
        wait_seen(place.client / name, b"new " + name.encode())
    entries = [n for n in DATE_CASES if not n.endswith(".msk")] + ["*.msk"]
    run(kv, copy_action(kv, place.src, local, entries))
    for name, (_, _, copied) in DATE_CASES.items():
        want = (b"new " if copied else b"old ") + name.encode()
        if copied or DATE_CASES[name][0] is not None:
            assert (local / name).read_bytes() == want, name
        if copied:
            assert os.stat(local / name).st_mtime_ns == os.stat(place.client / name).st_mtime_ns


def test_file_changed_on_server_is_picked_up(place, kv):
    put(place.server / "tree" / "a.dat", b"first\n", T0 * NS)
    put(place.server / "listed.dat", b"first\n", T0 * NS)
    wait_seen(place.client / "tree" / "a.dat", b"first\n")
    wait_seen(place.client / "listed.dat", b"first\n")
    local, target = kv.base / "local", kv.base / "target"
    local.mkdir()
    action = kvfault.write_action(kv.base / "both.ini", setup={
        "VERSFOLDER": f"{place.src}/", "LOCALFOLDER": f"{local}/"}, files=["listed.dat"],
        syncdirs={"SOURCEDIR": place.src / "tree", "TARGETDIR": target}, run=kv.run_spec())
    run(kv, action)
    assert (target / "a.dat").read_bytes() == b"first\n"
    assert (local / "listed.dat").read_bytes() == b"first\n"

    put(place.server / "tree" / "a.dat", b"second, longer\n", (T0 + 60) * NS)
    put(place.server / "listed.dat", b"second, longer\n", (T0 + 60) * NS)
    wait_seen(place.client / "tree" / "a.dat", b"second, longer\n")
    wait_seen(place.client / "listed.dat", b"second, longer\n")
    run(kv, action)
    assert (target / "a.dat").read_bytes() == b"second, longer\n"
    assert (local / "listed.dat").read_bytes() == b"second, longer\n"


# Blanks, Cyrillic, and characters that SMB does not allow in a name (Samba shows those
# under mangled 8.3 names; SFTP passes them as they are).
ODD_NAMES = ["with blank.txt", " leading blank.txt", "Кириллица ёж.txt", "a:b.txt", "q?.txt",
             "st*r.txt", "lt<gt>.txt", "pipe|.txt", 'quote".txt', "back\\slash.txt",
             "trailing dot.", "trailing blank "]


def test_odd_names_are_handled_as_on_a_local_disk(place, kv, note):
    for i, name in enumerate(ODD_NAMES):
        put(place.server / "tree" / name, f"{i} {name}\n".encode(), (T0 + i) * NS)
        put(place.server / name, f"{i} {name}\n".encode(), (T0 + i) * NS)
    # What the mount shows of them, as the program's listing sees it (no hidden names).
    deadline = time.monotonic() + 15
    while len(shown := sorted(os.listdir(place.client / "tree"))) < len(ODD_NAMES):
        assert time.monotonic() < deadline, f"the mount shows only {shown}"
        time.sleep(0.2)
    note(f"{place.mount} shows {shown}" + (" (as smbnetfs)" if place.mount == "direct" else ""))
    local, target = kv.base / "local", kv.base / "target"
    local.mkdir()
    plain = [n for n in sorted(os.listdir(place.client)) if n != "tree" and "*" not in n
             and n == n.strip() and not n.startswith(";")]
    action = kvfault.write_action(kv.base / "names.ini", setup={
        "VERSFOLDER": f"{place.src}/", "LOCALFOLDER": f"{local}/"}, files=plain + ["*.txt"],
        syncdirs={"SOURCEDIR": place.src / "tree", "TARGETDIR": target}, run=kv.run_spec())
    run(kv, action)

    # The mirroring takes every name the mount shows, under that name, with its data.
    assert sorted(os.listdir(target)) == shown
    for name in shown:
        assert (target / name).read_bytes() == (place.client / "tree" / name).read_bytes()
    # The copy phase: each plain entry and each name the mask finds, as on a local disk.
    expect = set(plain) | {n for n in os.listdir(place.client) if n.lower().endswith(".txt")}
    assert set(os.listdir(local)) == expect
    for name in expect:
        assert (local / name).read_bytes() == (place.client / name).read_bytes()


def make_read_only(place, name):
    """Through the mount: on SMB that sets the DOS read-only attribute."""
    os.chmod(place.client / name, 0o444)
    deadline = time.monotonic() + 15
    while os.stat(place.client / name).st_mode & 0o222:
        assert time.monotonic() < deadline, "the mount keeps showing write bits"
        time.sleep(0.2)


def test_read_only_source(place, kv):
    put(place.server / "ro.dat", b"read only\n", T0 * NS)
    wait_seen(place.client / "ro.dat", b"read only\n")
    make_read_only(place, "ro.dat")
    local = kv.base / "local"
    local.mkdir()
    action = copy_action(kv, place.src, local, ["ro.dat"])
    run(kv, action)
    assert (local / "ro.dat").read_bytes() == b"read only\n"
    assert stat.S_IMODE(os.stat(local / "ro.dat").st_mode) & 0o222 == 0

    # A read-only destination is left alone, as on a local disk; the run goes on.
    put(place.server / "ro.dat", b"newer\n", (T0 + 60) * NS)
    wait_seen(place.client / "ro.dat", b"newer\n")
    run(kv, action)
    assert (local / "ro.dat").read_bytes() == b"read only\n"
    assert kvfault.temporaries(local) == []


GONE_FILES, GONE_SIZE = 16, 256 << 10
# Over SMB itself a run whose server is gone ends within this (the helper bounds each call).
DIRECT_GIVE_UP_S = 60
# Slow enough that the cut comes while the copies run: about 0.1 s per file.
GONE_BANDWIDTH = GONE_SIZE * 10


@pytest.mark.parametrize("way", ["server stopped", "link drops everything"])
def test_server_gone_mid_run(place, kv, note, way):
    sources = {}
    for i in range(GONE_FILES):
        rel = f"d{i % 4}/f{i:03d}.bin"
        put(place.server / rel, os.urandom(GONE_SIZE), (T0 + i) * NS)
        sources[rel] = (place.server / rel).read_bytes()
    wait_seen(place.client / "d3" / f"f{GONE_FILES - 1:03d}.bin",
              sources[f"d3/f{GONE_FILES - 1:03d}.bin"])
    target = kv.base / "target"
    action = mirror_action(kv, place.src, target)
    bed = place.bed
    try:
        bed.wirefilter(f"bandwidth {GONE_BANDWIDTH}")
        proc, record, started = kv.start(action)
        deadline = time.monotonic() + 60
        while not (target.exists() and kvfault.files_below(target)):
            assert proc.poll() is None, "the run ended before the cut"
            assert time.monotonic() < deadline, "no copy has begun in 60 s"
            time.sleep(0.01)
        if way == "server stopped":
            (bed.stop_sshd if place.mount == "sshfs" else bed.stop_smbd)()
        else:
            bed.wirefilter("loss 100")
        cut = time.monotonic()
        res = kv.finish(proc, started, timeout=600)
        gave_up = time.monotonic() - cut
    finally:
        bed.restore()
    copied = kvfault.files_below(target)
    note(f"{place.mount}, {way}: the run ended {gave_up:.1f} s after the cut, exit {res.code}, "
         f"launched {res.launched}, {len(copied)} of {GONE_FILES} files copied "
         f"({gave_up / max(1, GONE_FILES - len(copied)):.2f} s per file left)")
    assert res.code == 0, res.output
    assert res.launched, "the application was not started"
    assert kvfault.temporaries(target) == []
    for rel in copied:
        assert (target / os.fsdecode(rel)).read_bytes() == sources[os.fsdecode(rel)], rel
    if place.mount == "direct":
        assert gave_up < DIRECT_GIVE_UP_S


def tree_and_listed(place):
    """A small tree and a listed file on the server; the action file's sections for them,
    read from `vers`; a check that the run brought both."""
    put(place.server / "tree" / "sub" / "a.dat", b"tree file\n", T0 * NS + EXTRA_NS)
    put(place.server / "listed.dat", b"listed\n", (T0 + 2) * NS + EXTRA_NS)
    wait_seen(place.client / "listed.dat", b"listed\n")

    def sections(kv, vers, sep="/"):
        return dict(setup={"VERSFOLDER": f"{vers}{sep}", "LOCALFOLDER": f"{kv.base / 'local'}/"},
                    files=["listed.dat"], run=kv.run_spec(),
                    syncdirs={"SOURCEDIR": f"{vers}{sep}tree", "TARGETDIR": kv.base / "target"})

    def check(kv):
        local, target = kv.base / "local", kv.base / "target"
        assert snapshot(target)["sub/a.dat"][2:] == (T0 * NS + EXTRA_NS, b"tree file\n")
        assert snapshot(local)["listed.dat"][2:] == ((T0 + 2) * NS + EXTRA_NS, b"listed\n")
        assert kvfault.temporaries(kv.base) == []
    return sections, check


@pytest.mark.parametrize("spelling", ["backslashes", "smb URL"])
def test_other_spellings_of_the_share(smb_place, kv, spelling):
    sections, check = tree_and_listed(smb_place)
    (kv.base / "local").mkdir()
    rest = f"{smb_place.bed.smb_url[2:]}/{smb_place.server.name}"
    vers, sep = ((f"\\\\{rest}".replace("/", "\\"), "\\") if spelling == "backslashes"
                 else (f"smb://{rest}", "/"))
    run(kv, kvfault.write_action(kv.base / "spelled.ini", **sections(kv, vers, sep)))
    check(kv)


def test_action_file_read_over_smb(smb_place, kv):
    sections, check = tree_and_listed(smb_place)
    (kv.base / "local").mkdir()
    kvfault.write_action(smb_place.server / "VersAction.ini", **sections(kv, smb_place.src))
    run(kv, smb_place.src / "VersAction.ini")
    check(kv)


# How the action file is out of reach: (server, how the bed is made so)
UNREACHABLE = {
    "no such file": ("10.213.0.2", None),
    "server stopped": ("10.213.0.2", "stop"),
    "no such server": ("10.213.0.9", None),
}


@pytest.mark.parametrize("how", UNREACHABLE)
def test_action_file_out_of_reach_over_smb_is_reported(smb_place, kv, how):
    server, cut = UNREACHABLE[how]
    path = f"//{server}/kvshare/{smb_place.server.name}/VersAction.ini"
    try:
        if cut:
            smb_place.bed.stop_smbd()
        res = kv.run(path, timeout=DIRECT_GIVE_UP_S)
    finally:
        smb_place.bed.restore()
    assert res.code == 0, res.output
    assert not res.launched
    assert f"Файл {path} не найден." in res.output
    assert f'Проверьте доступность сетевого каталога: "//{server}/kvshare"' in res.output
