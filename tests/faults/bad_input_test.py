"""Hostile input through the real program: huge action files, long lines, NUL bytes, broken
UTF-16, a very deep tree, and names that are no text. Each run must end (exit code 0), reach the
launch where the file names one, and copy what it names, byte for byte.

Environment: KV_FAULT_FULL=1 also runs the million entries to the end (some minutes: every
entry repaints the window).
"""

import os
import time

import pytest

import kvfault

HOUR_AGO = (int(time.time()) - 3600) * 10**9
MB = 1 << 20
PATH_MAX = 4096


def check_peak(kv, peak_kb, size):
    """At most 8 times the action file's size, unless a sanitizer's memory is counted too."""
    if not kvfault.sanitized(kv.exe):
        assert peak_kb * 1024 <= 8 * size, f"peak {peak_kb} KiB for {size} bytes"


def versions_with(kv, names, folder="versions"):
    v = kv.base / folder
    v.mkdir(exist_ok=True)
    for name in names:
        path = os.path.join(os.fsencode(v), os.fsencode(name))
        with open(path, "wb") as f:
            f.write(b"content of " + os.fsencode(name))
        os.utime(path, ns=(HOUR_AGO, HOUR_AGO))
    return v


def ini_bytes(lines, encoding, mark=True):
    """Lines ended by CR LF in an encoding: "ansi" (bytes as UTF-8, no mark), "utf-8",
    "utf-16-le" or "utf-16-be" (with their marks unless `mark` is false)."""
    text = "\r\n".join(lines) + "\r\n"
    marks = {"ansi": b"", "utf-8": b"\xef\xbb\xbf", "utf-16-le": b"\xff\xfe",
             "utf-16-be": b"\xfe\xff"}
    codec = "utf-8" if encoding == "ansi" else encoding
    return (marks[encoding] if mark else b"") + text.encode(codec, "surrogatepass")


def setup_lines(kv, v, local):
    return ["[VERSSETUP]", f"VERSFOLDER={v}/", f"LOCALFOLDER={local}/", "WaitTimeFile=0"]


def run_lines(kv, params=None):
    lines = ["[RUN]", f"FileName={kv.recorder}"]
    if params is not None:
        lines.append(f"Parameters={params}")
    return lines


@pytest.mark.parametrize("encoding", ["ansi", "utf-16-le"])
def test_action_file_of_100_mb(kv, note, encoding):
    v = versions_with(kv, ["app.bin"])
    local = kv.base / "local"
    local.mkdir()
    filler = "Key{:07d} = " + "v" * 80
    path = kv.base / "big.ini"
    lines = 0
    with open(path, "wb") as f:
        f.write(ini_bytes(setup_lines(kv, v, local) + ["[DELETEFILES]"], encoding))
        while f.tell() < 100 * MB:
            f.write(ini_bytes([filler.format(lines + k) for k in range(10000)], encoding, False))
            lines += 10000
        # The settings that count come last, so the whole file must be read.
        f.write(ini_bytes(["[VERSFILES]", "app.bin"] + run_lines(kv), encoding, False))
    size = os.path.getsize(path)
    result = kv.run(path, timeout=300)
    assert result.code == 0 and result.launched, result
    assert (local / "app.bin").read_bytes() == b"content of app.bin"
    note(f"{encoding} action file of {size / MB:.0f} MiB ({lines} lines): exit 0, launched, "
         f"copied; {result.seconds:.1f} s, peak memory {result.maxrss_kb / 1024:.0f} MiB = "
         f"{result.maxrss_kb * 1024 / size:.2f} times the file")
    check_peak(kv, result.maxrss_kb, size)


@pytest.mark.parametrize("entry", ["e{:07d}", "absent/entry{:07d}.dll"],
                         ids=["names of 8 characters", "paths of 23 characters"])
def test_million_entries(kv, note, entry):
    # Entries that do not exist, and a few that do, whose copies show how far the copy phase
    # has come. Without KV_FAULT_FULL the run is stopped once the rate is known.
    count = 1_000_000
    marks = {0: "mark0.txt", 2000: "mark2000.txt", 4000: "mark4000.txt", count - 1: "last.txt"}
    v = versions_with(kv, marks.values())
    local = kv.base / "local"
    local.mkdir()
    path = kv.base / "million.ini"
    with open(path, "w", newline="") as f:
        f.write("\r\n".join(setup_lines(kv, v, local) + run_lines(kv) + ["[VERSFILES]"]) + "\r\n")
        f.writelines(marks.get(i, entry.format(i)) + "\r\n" for i in range(count))
    size = os.path.getsize(path)
    full = os.environ.get("KV_FAULT_FULL") == "1"
    proc, _, started = kv.start(path)
    seen = {}
    for i, name in sorted(marks.items()):
        if i == count - 1 and not full:
            break
        while not (local / name).exists():
            assert proc.poll() is None, "the run ended early"
            assert time.monotonic() - started < (3600 if full else 120), f"{name} not reached"
            time.sleep(0.01)
        seen[i] = time.monotonic()
    rate = 2000 / (seen[4000] - seen[2000])
    with open(f"/proc/{proc.pid}/status") as f:
        peak_kb = int(next(line for line in f if line.startswith("VmHWM")).split()[1])
    if full:
        result = kv.finish(proc, started, timeout=3600)
        assert result.code == 0 and result.launched, result
        peak_kb = result.maxrss_kb
        how = f"ran to the end in {result.seconds:.0f} s, exit 0, launched"
    else:
        proc.kill()
        proc.wait()
        how = (f"stopped after entry 4000 (KV_FAULT_FULL=1 runs all; at this rate a million "
               f"take {count / rate / 60:.0f} min)")
    note(f"{count} VERSFILES entries like {entry.format(1)} ({size / MB:.0f} MiB): read in "
         f"{seen[0] - started:.1f} s, {rate:.0f} entries/s in the copy phase, peak memory "
         f"{peak_kb / 1024:.0f} MiB = {peak_kb * 1024 / size:.2f} times the file; {how}")
    check_peak(kv, peak_kb, size)


def test_lines_of_1_mb(kv, note):
    v = versions_with(kv, ["app.bin"])
    local = kv.base / "local"
    local.mkdir()
    big = "b" * MB
    words = " ".join(f"w{i:07d}" for i in range(MB // 9))  # 1 MiB of parameters
    lines = (["[" + big + "]", big + "=" + big, big]
             + setup_lines(kv, v, local)
             + ["[VERSFILES]", big, "*" + big, big + ";*.bin;" + big, "app.bin"]
             + ["[SYNCDIRS]", f"SOURCEDIR={kv.base}/{big}", f"TARGETDIR={kv.base}/{big}"]
             + run_lines(kv, words) + ["Directory=" + big, "ShowCmd=" + big])
    path = kv.base / "long.ini"
    path.write_bytes(ini_bytes(lines, "utf-8"))
    result = kv.run(path, timeout=120)
    assert result.code == 0, result
    # A start folder that does not exist starts nothing, so a second file starts the recorder.
    lines[-2:] = []
    path.write_bytes(ini_bytes(lines, "utf-8"))
    again = kv.run(path, timeout=120)
    assert again.code == 0 and again.launched, again
    assert again.record[1] == words.split(" ")
    assert os.listdir(local) == ["app.bin"]
    note(f"lines of 1 MiB (section, key, value, entries, masks, folders, 1 MiB of parameters): "
         f"exit 0 in {result.seconds:.1f} s; launched with {len(again.record[1])} parameters")


@pytest.mark.parametrize("encoding", ["ansi", "utf-8", "utf-16-le", "utf-16-be"])
def test_nul_ends_the_text(kv, note, encoding):
    v = versions_with(kv, ["app.bin", "after.bin", "cut.bin"])
    local = kv.base / "local"
    local.mkdir()
    lines = (setup_lines(kv, v, local) + run_lines(kv)
             + ["[VERSFILES]", "app.bin", "cut.bin\0garbage", "after.bin"])
    path = kv.base / "nul.ini"
    path.write_bytes(ini_bytes(lines, encoding) + b"\0\0[VERSFILES]\r\nafter.bin\r\n")
    result = kv.run(path)
    assert result.code == 0 and result.launched, result
    assert sorted(os.listdir(local)) == ["app.bin", "cut.bin"]
    note(f"{encoding} file with NUL inside an entry: the text ends there; exit 0, launched")


def test_invalid_utf16(kv, note):
    names = [b"good.bin", b"caf\xe9.bin"]
    v = versions_with(kv, names)
    local = kv.base / "local"
    local.mkdir()
    lines = (["[\ud800]", "\udfff=\ud800"] + setup_lines(kv, v, local)
             + ["[VERSFILES]", "\ud800lone-high.bin", "lone-low\udfff.bin", "*\udbff*",
                "caf\udce9.bin", "good.bin", "\udc00\ud800"]
             + run_lines(kv, "\ud834\udd1e \ud800x"))
    for order in ("utf-16-le", "utf-16-be"):
        path = kv.base / f"{order}.ini"
        data = ini_bytes(lines, order)
        # Ends in a lone high surrogate and half a character.
        data += "\ud800".encode(order, "surrogatepass") + b"\x41"
        path.write_bytes(data)
        result = kv.run(path)
        assert result.code == 0 and result.launched, result
        assert sorted(os.listdir(os.fsencode(local))) == sorted(names)
        for name in names:
            assert open(os.path.join(os.fsencode(local), name), "rb").read() == \
                b"content of " + name
        # The musical symbol survives; the lone surrogate goes out as U+FFFD.
        assert result.record[1] == ["\U0001d11e", "\ufffdx"]
        for name in names:
            os.unlink(os.path.join(os.fsencode(local), name))
    # A UTF-8 mark with invalid bytes after it: the file reads as empty.
    bad = kv.base / "bad-utf8.ini"
    bad.write_bytes(ini_bytes(setup_lines(kv, v, local) + ["[VERSFILES]", "good.bin"]
                              + run_lines(kv), "utf-8") + b"\xff\xfe\xed\xa0\x80")
    result = kv.run(bad, launch_timeout=1)
    assert result.code == 0 and not result.launched and os.listdir(local) == []
    note("UTF-16 (both orders) with lone surrogates in names, keys, sections, parameters and at "
         "the end, and an odd last byte: exit 0, launched; U+DCE9 reached the file named with "
         "byte E9; a UTF-8 file with a bad byte reads as empty: exit 0, nothing done")


def make_deep(root, depth, name, files_every):
    """A tree `depth` folders deep of folders called `name`, with a file every `files_every`
    levels and one at the bottom; the relative paths of the files (bytes)."""
    os.mkdir(root)
    fd = os.open(root, os.O_RDONLY | os.O_DIRECTORY)
    rels, rel = [], b""
    try:
        for level in range(1, depth + 1):
            os.mkdir(name, dir_fd=fd)
            down = os.open(name, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
            os.close(fd)
            fd = down
            rel = os.path.join(rel, os.fsencode(name))
            if level % files_every == 0 or level == depth:
                file_name = f"level{level}.txt"
                out = os.open(file_name, os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd)
                os.write(out, f"level {level}".encode())
                os.close(out)
                rels.append(os.path.join(rel, os.fsencode(file_name)))
    finally:
        os.close(fd)
    return rels


def read_deep(root, rel):
    """The content of root/rel, or None, however long the path."""
    fd = os.open(root, os.O_RDONLY | os.O_DIRECTORY)
    try:
        parts = rel.split(b"/")
        for part in parts[:-1]:
            down = os.open(part, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
            os.close(fd)
            fd = down
        out = os.open(parts[-1], os.O_RDONLY, dir_fd=fd)
        data = os.read(out, 100)
        os.close(out)
        return data
    except FileNotFoundError:
        return None
    finally:
        os.close(fd)


def test_tree_1000_folders_deep_is_mirrored(kv, note):
    # 1024 open files is the usual limit for a process; the walk must not need one per level.
    src, dst = kv.base / "deep", kv.base / "mirror"
    rels = make_deep(src, 1000, "d", 50)
    action = kvfault.write_action(kv.base / "deep.ini", run=kv.run_spec(),
                                  syncdirs={"SOURCEDIR": src, "TARGETDIR": dst})
    result = kv.run(action, rlimit_nofile=1024)
    assert result.code == 0 and result.launched, result
    missing = [r.count(b"/") for r in rels if read_deep(dst, r) != read_deep(src, r)]
    assert not missing, f"files at these depths were not mirrored: {missing}"
    note(f"tree 1000 folders deep (paths up to {len(str(dst)) + len(rels[-1]) + 1} bytes), "
         f"open-file limit 1024: all {len(rels)} files mirrored, exit 0, launched, "
         f"{result.seconds:.1f} s")


def test_tree_deeper_than_a_path_can_name(kv, note):
    # Beyond PATH_MAX no path reaches a file: such files are passed over, the rest is mirrored.
    src, dst = kv.base / "deep", kv.base / "mirror"
    rels = make_deep(src, 1000, "folder12", 10)
    action = kvfault.write_action(kv.base / "deep.ini", run=kv.run_spec(),
                                  syncdirs={"SOURCEDIR": src, "TARGETDIR": dst})
    result = kv.run(action)
    assert result.code == 0 and result.launched, result
    longest = max(len(str(src)), len(str(dst))) + 1
    reachable = [r for r in rels if longest + len(r) < PATH_MAX]
    mirrored = [r for r in rels if read_deep(dst, r) is not None]
    for r in reachable:
        assert read_deep(dst, r) == read_deep(src, r), r
    assert all(r in reachable for r in mirrored), "a file beyond PATH_MAX was mirrored?"
    note(f"tree 1000 folders deep, 9000-byte paths: the {len(reachable)} files within PATH_MAX "
         f"mirrored, {len(rels) - len(reachable)} beyond it passed over; exit 0, launched")


ODD_NAMES = [b"new\nline.bin", b"back\\slash.bin", b"\\lead", b"caf\xe9.bin", b"\xff\xfe",
             b"tab\there", b" lead and trail ", b"star*q?.bin", b"semi;colon",
             b"\xed\xa0\x80surrogate-bytes", b"\xc3\x28", b"-dash", b"\x01\x1f"]


def test_names_that_are_no_text_are_copied_and_mirrored_under_the_same_bytes(kv, note):
    v = versions_with(kv, ODD_NAMES)
    tree = kv.base / "tree"
    sub = os.path.join(os.fsencode(tree), b"dir\xe9\nwith\\odd")
    os.makedirs(sub)
    for name in ODD_NAMES:
        with open(os.path.join(sub, name), "wb") as f:
            f.write(name)
        os.utime(os.path.join(sub, name), ns=(HOUR_AGO, HOUR_AGO))
    local, mirror = kv.base / "local", kv.base / "mirror"
    local.mkdir()
    # The action file's own name is no text either; in UTF-16 it names a folder that is none.
    odd_versions = os.fsencode(kv.base) + b"/vers\xff"
    os.rename(v, odd_versions)
    lines = (["[VERSSETUP]", f"VERSFOLDER={kv.base}/vers\udcff/", f"LOCALFOLDER={local}/",
              "[VERSFILES]", "*", "[SYNCDIRS]", f"SOURCEDIR={tree}", f"TARGETDIR={mirror}"]
             + run_lines(kv))
    action = os.fsencode(kv.base) + b"/action\xe9\n.ini"
    with open(action, "wb") as f:
        f.write(ini_bytes(lines, "utf-16-le"))
    result = kv.run(os.fsdecode(action))
    assert result.code == 0 and result.launched, result
    assert sorted(os.listdir(os.fsencode(local))) == sorted(ODD_NAMES)
    for name in ODD_NAMES:
        got = kvfault.state(os.path.join(os.fsencode(local), name))
        assert got == kvfault.state(os.path.join(odd_versions, name)), name
    mirrored = os.path.join(os.fsencode(mirror), b"dir\xe9\nwith\\odd")
    assert sorted(os.listdir(mirrored)) == sorted(ODD_NAMES)
    for name in ODD_NAMES:
        assert kvfault.state(os.path.join(mirrored, name)) == \
            kvfault.state(os.path.join(sub, name)), name
    note(f"{len(ODD_NAMES)} names with newlines, backslashes, control and non-UTF-8 bytes, in a "
         "folder of such a name, through an action file of such a name: copied by the mask and "
         "mirrored under the same bytes, with their times; exit 0, launched")
