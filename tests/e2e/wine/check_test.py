"""The check run and the version of KestrovaVers.exe under Wine: the lines on the standard
output that the caller handed over, or in the file of --check-output; nothing written or
started; and the system's own reason for a launch that failed, in the log."""

import os
import re
import shutil
import time

from conftest import win

STAMP = re.compile(r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d (.*)")


def snapshot(*roots):
    return {p: (p.stat().st_mode, p.stat().st_size, p.stat().st_mtime_ns)
            for root in roots for p in root.rglob("*")}


def versions(kv):
    vers, local = kv.tmp / "vers", kv.tmp / "local"
    (vers / "tree").mkdir(parents=True)
    local.mkdir()
    for name in ("new.dll", "same.dll", "ro.dll", "sys.dll", "tree/a.txt"):
        (vers / name).write_text("new")
    for name in ("same.dll", "ro.dll", "sys.dll"):
        shutil.copy2(vers / name, local / name)
    old = time.time() - 3600
    for name in ("ro.dll", "sys.dll"):
        os.utime(local / name, (old, old))
    (local / "ro.dll").chmod(0o444)  # the read-only attribute
    # The system attribute, as Wine keeps it.
    os.setxattr(local / "sys.dll", "user.DOSATTRIB", b"0x4")
    return vers, local


def test_check_writes_its_lines_to_the_file_or_the_given_output_and_changes_nothing(kv):
    vers, local = versions(kv)
    action = kv.action_file(
        setup=dict(VERSFOLDER=win(vers) + "\\", LOCALFOLDER=win(local) + "\\"),
        files=["new.dll", "same.dll", "ro.dll", "sys.dll", "gone.dll"],
        syncdirs=dict(SOURCEDIR=win(vers / "tree"), TARGETDIR=win(local / "tree")),
        run=dict(FileName=win(kv.recorder), Parameters="one two", Directory=win(local)))
    v, lo = win(vers), win(local)
    want = [
        f"copy {v}\\new.dll → {lo}\\new.dll",
        f"up to date: {lo}\\same.dll",
        f"would fail: copy {v}\\ro.dll → {lo}\\ro.dll: read-only destination",
        f"would fail: copy {v}\\sys.dll → {lo}\\sys.dll: system destination",
        f"not in the versions folder: {v}\\gone.dll",
        f"mirroring {v}\\tree → {lo}\\tree: compared 1, would copy 1, would fail 0",
        f"  copy {v}\\tree\\a.txt → {lo}\\tree\\a.txt",
        f"would start {win(kv.recorder)}; parameters: one two; folder: {lo}; verb: open; show 1",
    ]
    output = kv.tmp / "out" / "check.txt"
    output.parent.mkdir()
    before = snapshot(vers, local)
    run = kv.start("--check", "--check-output", win(output), win(action))
    assert run.wait() == 2, run.output()
    assert output.read_text(encoding="utf-8").splitlines() == want
    output.unlink()
    # Standard output handed over by the caller, as a redirection in cmd does.
    run = kv.start("--check", win(action))
    assert run.wait() == 2
    assert [line for line in run.output().splitlines() if line.strip()] == want
    assert snapshot(vers, local) == before
    assert kv.recorded(timeout=1) is None


def test_version_is_printed(kv):
    run = kv.start("--version")
    assert run.wait() == 0
    assert run.output().strip() == "KestrovaVers 1.0.0"


def test_log_names_the_version_and_the_systems_reason_for_a_failed_launch(kv):
    vers = kv.tmp / "vers"
    vers.mkdir()
    (vers / "a.dll").write_text("new")
    action = kv.action_file(
        setup=dict(VERSFOLDER=win(vers), LOCALFOLDER=win(kv.tmp) + "\\",
                   LOGFILE=win(kv.tmp / "run.log")),
        files=["a.dll"], run=dict(FileName=win(kv.tmp / "no such.exe")))
    run = kv.start(win(action))
    assert run.wait() == 0, run.output()
    lines = [STAMP.fullmatch(line).group(1)
             for line in (kv.tmp / "run.log").read_text(encoding="utf-8").splitlines()]
    assert lines[0].endswith(", KestrovaVers 1.0.0"), lines[0]
    assert lines[1] == (f"mistake: VERSFOLDER {win(vers)} does not end with a separator: the "
                        f"entries are joined to it as {win(vers)}a.dll")
    assert lines[2] == f"not in the versions folder: {win(vers)}a.dll"
    failed = f"nothing started: {win(kv.tmp / 'no such.exe')}; parameters: ; folder: (current)" \
             "; verb: open: "
    assert lines[3].startswith(failed), lines[3]
    # The system's message (FormatMessageW) with its number, not the shell's result name.
    reason = lines[3][len(failed):]
    assert re.fullmatch(r".+ \(\d+\)", reason) and reason != "file not found (2)", reason
    assert lines[4:] == ["end, exit code 0"]
