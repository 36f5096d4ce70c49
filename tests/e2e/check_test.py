"""The check run of the real executable (--check): what a run would do, told on standard output
with an exit code for scripts, while nothing is written, made, started or shown; and
--version."""

import os
import pathlib
import shutil
import subprocess
import tempfile
import time

import pytest


def check(kv, *args, user=None, timeout=20):
    """Exit code, standard output and standard error of one check run."""
    cmd = [str(kv.exe), "--check", *map(str, args)]
    if user is not None:
        cmd = ["setpriv", f"--reuid={user}", f"--regid={user}", "--clear-groups", *cmd]
    done = subprocess.run(cmd, cwd=str(kv.tmp), timeout=timeout, capture_output=True,
                          stdin=subprocess.DEVNULL,
                          env=kv.x.env(KV_RECORD=str(kv.record), LANG="C.UTF-8",
                                       LC_ALL="C.UTF-8"))
    return done.returncode, done.stdout.decode(), done.stderr.decode()


def snapshot(root):
    """Every entry under root with its kind, mode, size and times."""
    return {p: (p.is_symlink(), p.lstat().st_mode, p.lstat().st_size, p.lstat().st_mtime_ns)
            for p in pathlib.Path(root).rglob("*")}


OLD = time.time() - 3600


def versions(root):
    vers, local = root / "vers", root / "local"
    for folder in (vers / "tree" / "sub", local):
        folder.mkdir(parents=True)
    for name in ("new.dll", "same.dll", "ro.dll", "tree/a.txt", "tree/sub/b.txt"):
        (vers / name).write_text("new")
    for name in ("same.dll", "ro.dll"):
        shutil.copy2(vers / name, local / name)
    os.utime(local / "ro.dll", (OLD, OLD))
    (local / "ro.dll").chmod(0o444)
    return vers, local


def test_each_decision_is_told_and_nothing_changes(kv):
    vers, local = versions(kv.tmp)
    action = kv.action_file(
        setup=dict(VERSFOLDER=f"{vers}/", LOCALFOLDER=f"{local}/", LOGFILE=f"{kv.tmp}/run.log",
                   WaitTime="20000"),
        files=["new.dll", "same.dll", "ro.dll", "gone.dll"],
        syncdirs=dict(SOURCEDIR=vers / "tree", TARGETDIR=local / "tree"),
        run=dict(FileName=kv.recorder, Parameters="one two", Directory=local, Operation="open"))
    before = snapshot(kv.tmp)
    code, out, err = check(kv, action)
    assert (code, err) == (2, ""), out
    lines = out.splitlines()
    # The mirroring's files come in the order the source folders list them.
    lines[6:8] = sorted(lines[6:8])
    assert lines == [
        f"log: would append to {kv.tmp}/run.log",
        f"copy {vers}/new.dll → {local}/new.dll",
        f"up to date: {local}/same.dll",
        f"would fail: copy {vers}/ro.dll → {local}/ro.dll: read-only destination",
        f"not in the versions folder: {vers}/gone.dll",
        f"mirroring {vers}/tree → {local}/tree: compared 2, would copy 2, would fail 0",
        f"  copy {vers}/tree/a.txt → {local}/tree/a.txt",
        f"  copy {vers}/tree/sub/b.txt → {local}/tree/sub/b.txt",
        f"would start {kv.recorder}; parameters: one two; folder: {local}; verb: open; show 1",
    ]
    # No copy, no folder, no log, no start; and no wait for the pause of the action file.
    assert snapshot(kv.tmp) == before
    assert kv.recorded(timeout=0.5) is None


def test_exit_code_tells_scripts_what_a_run_would_do(kv):
    vers, local = versions(kv.tmp)
    (local / "ro.dll").chmod(0o644)
    shutil.copy2(vers / "ro.dll", local / "ro.dll")
    run = dict(FileName=kv.recorder)
    setup = dict(VERSFOLDER=f"{vers}/", LOCALFOLDER=f"{local}/")
    cases = [
        (0, dict(setup=setup, files=["same.dll", "ro.dll"], run=run)),
        (1, dict(setup=setup, files=["same.dll", "new.dll"], run=run)),
        (1, dict(setup=setup, syncdirs=dict(SOURCEDIR=vers / "tree", TARGETDIR=local / "t"))),
        (2, dict(setup=dict(setup, VERSFOLDR="x"), files=["same.dll"], run=run)),
        (2, dict(setup=dict(setup, VERSFOLDER=str(vers)), files=["same.dll"], run=run)),
    ]
    for want, sections in cases:
        code, out, _ = check(kv, kv.action_file(**sections))
        assert code == want, (sections, out)
    code, out, _ = check(kv, kv.tmp / "no such.ini")
    assert code == 2 and out.startswith(f"would fail: Error: Файл {kv.tmp}/no such.ini"), out
    assert kv.recorded(timeout=0.5) is None


def test_without_an_action_file_the_settings_file_is_checked_without_its_pause(kv):
    exe = kv.tmp / "bin" / "KestrovaVers"
    shutil.copy(kv.exe, exe)
    vers, local = versions(kv.tmp)
    action = kv.action_file(setup=dict(VERSFOLDER=f"{vers}/", LOCALFOLDER=f"{local}/"),
                            files=["same.dll"], run=dict(FileName="app"))
    (kv.tmp / "bin" / "KestrovaVers.ini").write_text(
        f"[PATH]\nACTIONSFILE={action}\nPAUSEONSTART=60\n")
    kv.exe = exe
    started = time.monotonic()
    code, out, err = check(kv)
    assert (code, err) == (0, "")
    assert out.splitlines() == [f"up to date: {local}/same.dll",
                                "would start app; parameters: ; folder: (current); verb: open; "
                                "show 1"]
    assert time.monotonic() - started < 10
    # Without a settings file there is nothing to check.
    (kv.tmp / "bin" / "KestrovaVers.ini").unlink()
    code, out, _ = check(kv)
    assert code == 2 and out.startswith("would fail: no action file"), out


@pytest.mark.skipif(os.geteuid() != 0 or not shutil.which("setpriv"),
                    reason="needs root to run as nobody and to own links of another user")
def test_what_an_unprivileged_user_could_not_write(kv):
    nobody = 65534
    # Under /tmp, which the user can reach, unlike pytest's own folder.
    root = pathlib.Path(tempfile.mkdtemp(prefix="kv-check-"))
    try:
        root.chmod(0o755)
        vers, local = versions(root)
        for name in ("locked/new.dll", "sticky/new.dll"):
            (vers / name).parent.mkdir()
            shutil.copy2(vers / "new.dll", vers / name)
        os.chown(local, nobody, nobody)
        (local / "locked").mkdir(mode=0o555)
        sticky = local / "sticky"
        sticky.mkdir()
        sticky.chmod(0o1777)
        (sticky / "new.dll").symlink_to(root / "elsewhere")
        os.lchown(sticky / "new.dll", 12345, 12345)
        action = root / "action.ini"
        action.write_text(f"[VERSSETUP]\nVERSFOLDER={vers}/\nLOCALFOLDER={local}/\n"
                          "[VERSFILES]\nlocked/new.dll\nsticky/new.dll\nnew.dll\n")
        action.chmod(0o644)
        exe = root / "KestrovaVers"
        shutil.copy(kv.exe, exe)
        kv.exe = exe
        code, out, err = check(kv, action, user=nobody)
        assert (code, err) == (2, ""), out
        assert out.splitlines() == [
            f"would fail: copy {vers}/locked/new.dll → {local}/locked/new.dll: folder not "
            f"writable: {local}/locked (Permission denied)",
            f"would fail: copy {vers}/sticky/new.dll → {local}/sticky/new.dll: link of another "
            "user",
            f"copy {vers}/new.dll → {local}/new.dll",
            "would start nothing: no FILENAME in [RUN]",
        ]
    finally:
        shutil.rmtree(root)


def test_version_is_printed(kv):
    done = subprocess.run([str(kv.exe), "--version"], capture_output=True, timeout=10,
                          env=kv.x.env(), stdin=subprocess.DEVNULL)
    assert (done.returncode, done.stdout, done.stderr) == (0, b"KestrovaVers 1.0.0\n", b"")
