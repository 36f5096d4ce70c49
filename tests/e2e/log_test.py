"""The administrator's log of the real executable: what a run with LOGFILE appends, and that
without the key nothing is written."""

import os
import pwd
import re
import socket
import time

STAMP = re.compile(r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d (.*)")


def computer_name():
    return socket.gethostname().split(".")[0].upper()[:15]


def tree(kv):
    vers, local = kv.tmp / "vers", kv.tmp / "local"
    for folder in (vers / "tree", local / "tree", vers / "logs"):
        folder.mkdir(parents=True)
    old = time.time() - 3600
    for name in ("app.dat", "ro.dat", "tree/m.txt"):
        (vers / name).write_text("new")
    (local / "ro.dat").write_text("old")
    os.utime(local / "ro.dat", (old, old))
    (local / "ro.dat").chmod(0o444)
    return vers, local


def test_log_tells_copies_failures_mirroring_and_launch(kv):
    vers, local = tree(kv)
    action = kv.action_file(
        setup=dict(VERSFOLDER=f"{vers}/", LOCALFOLDER=f"{local}/",
                   LOGFILE="logs/[COMPUTERNAME].log"),
        files=["app.dat", "ro.dat"],
        syncdirs=dict(SOURCEDIR=vers / "tree", TARGETDIR=local / "tree"),
        run=dict(FileName=kv.recorder, Parameters="one two", Directory=local, Operation="open"))
    log = vers / "logs" / f"{computer_name()}.log"
    log.write_text("an earlier run\n")
    run = kv.start(action, env=dict(LANG="C.UTF-8", LC_ALL="C.UTF-8"))
    assert run.wait() == 0, run.output()
    assert kv.recorded() is not None
    text = log.read_text(encoding="utf-8").splitlines()
    assert text[0] == "an earlier run"
    assert all(STAMP.fullmatch(line) for line in text[1:]), text
    got = [STAMP.fullmatch(line).group(1) for line in text[1:]]
    assert got[0].startswith(f"start: action file {action}, computer {computer_name()}, user ")
    assert got[1:] == [
        f"copied {vers}/app.dat → {local}/app.dat",
        f"copy failed {vers}/ro.dat → {local}/ro.dat: Permission denied",
        f"copied {vers}/tree/m.txt → {local}/tree/m.txt",
        f"mirroring {vers}/tree → {local}/tree: compared 1, copied 1, failed 0",
        f"started {kv.recorder}; parameters: one two; folder: {local}; verb: open",
        "end, exit code 0",
    ]


def test_one_log_per_user_and_names_that_cannot_forge_a_line(kv):
    vers, local = tree(kv)
    forged = "a\x1b[2K\r\x0b2026-12-21 00:00:00 end, exit code 0\u2028\x85Файл.txt"
    (vers / "tree" / forged).write_text("new")
    action = kv.action_file(
        setup=dict(VERSFOLDER=f"{vers}/", LOCALFOLDER=f"{local}/",
                   LOGFILE="logs/[USERNAME]-[COMPUTERNAME].log"),
        files=["app.dat"],
        syncdirs=dict(SOURCEDIR=vers / "tree", TARGETDIR=local / "tree"),
        run=dict(FileName=kv.recorder))
    run = kv.start(action, env=dict(LANG="C.UTF-8", LC_ALL="C.UTF-8"))
    assert run.wait() == 0, run.output()
    log = vers / "logs" / f"{pwd.getpwuid(os.geteuid()).pw_name}-{computer_name()}.log"
    lines = log.read_text(encoding="utf-8").splitlines()
    assert all(STAMP.fullmatch(line) for line in lines), lines
    assert lines[-1].endswith(" end, exit code 0")
    escaped = ("a\\x1b[2K \\x0b2026-12-21 00:00:00 end, exit code 0\\u2028\\u0085"
               "Файл.txt")
    assert f"copied {vers}/tree/{escaped} → {local}/tree/{escaped}" in [
        STAMP.fullmatch(line).group(1) for line in lines]


def test_without_logfile_nothing_is_written(kv):
    vers, local = tree(kv)
    action = kv.action_file(setup=dict(VERSFOLDER=f"{vers}/", LOCALFOLDER=f"{local}/"),
                            files=["app.dat"],
                            syncdirs=dict(SOURCEDIR=vers / "tree", TARGETDIR=local / "tree"))
    before = set(kv.tmp.rglob("*"))
    run = kv.start(action)
    assert run.wait() == 0, run.output()
    assert kv.recorded() is not None
    assert set(kv.tmp.rglob("*")) - before == {
        local / "app.dat", local / "tree" / "m.txt", run.log, kv.record}


def test_log_tells_the_mistakes_and_why_nothing_started(kv):
    vers, local = tree(kv)
    action = kv.tmp / "action.ini"
    action.write_text(f"[VERSSETUP]\r\nVERSFOLDER={vers}\r\nLOCALFOLDER={local}/\r\n"
                      f"LOGFILE={kv.tmp}/run.log\r\n[VERSFILE]\r\napp.dat\r\n"
                      "[VERSFILES]\r\napp.dat\r\n[RUN]\r\nFILENAME=/no/such/program\r\n")
    run = kv.start(action, env=dict(LANG="C.UTF-8", LC_ALL="C.UTF-8"))
    assert run.wait() == 0, run.output()
    got = [STAMP.fullmatch(line).group(1)
           for line in (kv.tmp / "run.log").read_text(encoding="utf-8").splitlines()]
    assert got[0].endswith(", KestrovaVers 1.0.0"), got[0]
    assert got[1:] == [
        "mistake: section [VERSFILE] is not read, the nearest that is read: [VERSFILES]",
        f"mistake: VERSFOLDER {vers} does not end with a separator: the entries are joined to "
        f"it as {vers}app.dat",
        f"not in the versions folder: {vers}app.dat",
        "nothing started: /no/such/program; parameters: ; folder: (current); verb: open: "
        "No such file or directory",
        "end, exit code 0",
    ]
