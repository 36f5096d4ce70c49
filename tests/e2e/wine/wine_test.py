"""KestrovaVers.exe under Wine on Xvfb with openbox: what it starts, copies and shows, and
how it ends."""

import json
import os
import pathlib
import re
import shutil
import subprocess
import time

import pytest

from conftest import PROBE, RECORDER, win
from xsession import SCREEN_HEIGHT, SCREEN_WIDTH

PROGRESS = "VersFm"
HELP = "Vers - Program Help "
NOT_FOUND = ("Файл {path} не найден.\n\r\n\r"
             "Наиболее вероятная причина - неисправность компьютерной сети \n\r"
             "Проверьте доступность сетевого каталога: \"{drive}\"")
WS_CAPTION, WS_SYSMENU, WS_THICKFRAME, WS_POPUP = 0xC00000, 0x80000, 0x40000, 0x80000000
SS_TYPEMASK, SS_ICON = 0x1F, 0x3


def statics(box):
    return [c["text"] for c in box["children"] if c["class"].lower() == "static"]


def dismiss(kv, title):
    """Return on the box, as a user answers it."""
    window = kv.x_window(f"^{re.escape(title)}$")
    assert window, f"no {title!r} box on the display"
    assert kv.x.dismiss(window, "Return")


def age(path, seconds):
    t = time.time() - seconds
    os.utime(path, (t, t))


def ticks(path):
    return os.stat(path).st_mtime_ns // 100  # Windows keeps 100-ns steps


def computer_name(kv):
    """The name that GetComputerNameW gives inside this Wine prefix."""
    record = kv.tmp / "name.jsonl"
    env = dict(kv.env(), KV_RECORD=win(record))
    subprocess.run(["wine", str(RECORDER)], env=env, timeout=60, check=True)
    return json.loads(record.read_text("utf-8").splitlines()[0])["computer"]


def test_action_file_updates_then_starts_the_program_with_its_arguments_folder_and_state(kv):
    vers, local, work = kv.tmp / "vers", kv.tmp / "local", kv.tmp / "work dir"
    for folder in (vers, local, work):
        folder.mkdir()
    (vers / "app.dat").write_text("new")
    age(vers / "app.dat", 60)  # a file written just now is copied with an earlier time
    (local / "app.dat").write_text("old")
    age(local / "app.dat", 3600)
    action = kv.action_file(
        setup=dict(VERSFOLDER=win(vers) + "\\", LOCALFOLDER=win(local) + "\\"),
        files=["app.dat"],
        run=dict(FileName=win(kv.recorder), Parameters='one "two words" Привет',
                 Directory=win(work), ShowCmd="sw_showmaximized", Operation="open"))
    run = kv.start(win(action))
    assert run.wait() == 0, run.output()
    records = kv.recorded()
    assert records and len(records) == 1
    assert records[0]["argv"][1:] == ["one", "two words", "Привет"]
    assert records[0]["cwd"].rstrip("\\").lower() == win(work).lower()
    assert records[0]["show"] == 3
    assert (local / "app.dat").read_text() == "new"
    assert ticks(local / "app.dat") == ticks(vers / "app.dat")


@pytest.mark.parametrize("quoting", ["whole", "inside"])
def test_raw_command_line_with_quotes_names_one_path(kv, quoting):
    folder = kv.tmp / "my actions"
    folder.mkdir()
    kv.action_file(folder / "a b.ini")
    if quoting == "whole":
        argument = f'"{win(folder)}\\a b.ini"'
    else:  # a quoted stretch joins the characters around it
        argument = f'{win(kv.tmp)}\\"my actions"\\"a b".ini'
    run = kv.start_raw(f'"{win(kv.exe)}"  {argument}\tsecond-ignored')
    assert run.wait() == 0, run.output()
    assert kv.recorded() is not None


def test_missing_action_file_shows_error_and_starts_nothing(kv):
    missing = kv.tmp / "no such.ini"
    run = kv.start(win(missing))
    box = kv.window("Error", until=lambda w: len(statics(w)) >= 2)
    assert box, kv.describe(run)
    assert NOT_FOUND.format(path=win(missing), drive="Z:") in statics(box)
    assert any(c["class"].lower() == "static" and c["style"] & SS_TYPEMASK == SS_ICON
               for c in box["children"]), "no error icon"
    # The progress window stays behind the box, showing the search.
    form = kv.window(PROGRESS)
    assert form and not form["enabled"]
    assert "Поиск файла " + win(missing) in statics(form)
    assert run.running()
    dismiss(kv, "Error")
    assert run.wait(20) == 0
    assert kv.recorded(timeout=1) is None


def test_newer_versions_and_masks_are_copied_and_the_mask_sets_the_current_folder(kv):
    name = computer_name(kv)
    assert name
    vers, local = kv.tmp / "vers", kv.tmp / "local"
    vers.mkdir()
    local.mkdir()
    for f in ("app.dat", "a.dll", "b.dll", ".hidden.dll", f"x{name}y.def", "same.dat"):
        (vers / f).write_text("new " + f)
        age(vers / f, 60)
    (vers / "d.dll").mkdir()  # a folder: not a file to copy
    (local / "app.dat").write_text("old")
    age(local / "app.dat", 3600)
    shutil.copy2(vers / "same.dat", local / "same.dat")
    (local / "same.dat").write_text("local edit")
    os.utime(local / "same.dat", ns=(os.stat(vers / "same.dat").st_atime_ns,
                                     os.stat(vers / "same.dat").st_mtime_ns))
    action = kv.action_file(
        setup=dict(VERSFOLDER=win(vers) + "\\", LOCALFOLDER=win(local) + "\\"),
        files=["app.dat", "same.dat", "*.dll", "*[COMPUTERNAME]*.def", "missing.dat"])
    run = kv.start(win(action))
    assert run.wait() == 0, run.output()
    copied = sorted(p.name for p in local.iterdir())
    assert copied == sorted(["app.dat", "a.dll", "b.dll", f"x{name}y.def", "same.dat"])
    for f in ("app.dat", "a.dll", "b.dll", f"x{name}y.def"):
        assert (local / f).read_text() == "new " + f
        assert ticks(local / f) == ticks(vers / f)
    assert (local / "same.dat").read_text() == "local edit"  # equal times: not copied
    records = kv.recorded()
    assert records
    # The first mask made the versions folder current, and the launch ran there.
    assert records[0]["cwd"].rstrip("\\").lower() == win(vers).lower()


def test_mask_in_a_missing_versions_folder_ends_with_application_error(kv):
    local = kv.tmp / "local"
    local.mkdir()
    action = kv.action_file(
        setup=dict(VERSFOLDER=win(kv.tmp / "missing") + "\\", LOCALFOLDER=win(local) + "\\",
                   LOGFILE=win(kv.tmp / "run.log")),
        files=["plain.dat", "*.dll", "later.dat"])
    run = kv.start(win(action))
    box = kv.window("Application Error", until=lambda w: len(statics(w)) >= 2)
    assert box, kv.describe(run)
    texts = [t for t in statics(box) if t and t.startswith("Exception")]
    assert texts, statics(box)
    assert re.fullmatch(r"Exception EInOutError in module KestrovaVers\.exe at [0-9A-F]{8}\.\r\n"
                        r"[^\r\n]+\.\r\n", texts[0]), texts[0]
    assert run.running()
    dismiss(kv, "Application Error")
    assert run.wait(20) == 1
    assert kv.recorded(timeout=1) is None
    lines = log_lines(kv.tmp / "run.log")
    assert lines[-2] == "Application Error: " + texts[0].replace("\r\n", " ").rstrip()
    assert lines[-1] == "end, exit code 1"


def test_a_tree_is_mirrored_by_its_times(kv):
    src, dst = kv.tmp / "src", kv.tmp / "dst"
    for rel in ("a.txt", "sub/b.txt", "sub/deeper/c.txt", "kept.txt"):
        (src / rel).parent.mkdir(parents=True, exist_ok=True)
        (src / rel).write_text("src " + rel)
        age(src / rel, 60)
    (src / "empty").mkdir()
    dst.mkdir()
    (dst / "only.txt").write_text("target only")
    shutil.copy2(src / "kept.txt", dst / "kept.txt")
    (dst / "newer.txt").write_text("x")
    action = kv.action_file(syncdirs=dict(SOURCEDIR=win(src), TARGETDIR=win(dst)))
    run = kv.start(win(action))
    assert run.wait() == 0, run.output()
    for rel in ("a.txt", "sub/b.txt", "sub/deeper/c.txt", "kept.txt"):
        assert (dst / rel).read_text() == "src " + rel
        assert ticks(dst / rel) == ticks(src / rel)
    assert (dst / "only.txt").read_text() == "target only"
    assert not (dst / "empty").exists()
    assert kv.recorded() is not None


STAMP = re.compile(r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d (.*)")


def log_lines(path):
    lines = path.read_text(encoding="utf-8").splitlines()
    assert all(STAMP.fullmatch(line) for line in lines), lines
    return [STAMP.fullmatch(line).group(1) for line in lines]


def test_log_tells_copies_failures_mirroring_and_the_launch(kv):
    name = computer_name(kv)
    vers, local = kv.tmp / "vers", kv.tmp / "local"
    for folder in (vers / "tree", local, vers / "logs"):
        folder.mkdir(parents=True)
    for f in ("app.dat", "ro.dat", "tree/m.txt"):
        (vers / f).write_text("new")
    (local / "ro.dat").write_text("old")
    age(local / "ro.dat", 3600)
    (local / "ro.dat").chmod(0o444)  # the read-only attribute
    action = kv.action_file(
        setup=dict(VERSFOLDER=win(vers) + "\\", LOCALFOLDER=win(local) + "\\",
                   LOGFILE="logs\\[COMPUTERNAME].log"),
        files=["app.dat", "ro.dat"], syncdirs=dict(SOURCEDIR=win(vers / "tree"),
                                                   TARGETDIR=win(local / "tree")))
    run = kv.start(win(action))
    assert run.wait() == 0, run.output()
    assert kv.recorded() is not None
    lines = log_lines(vers / "logs" / f"{name}.log")
    v, lo = win(vers), win(local)
    assert lines[0].startswith(f"start: action file {win(action)}, computer {name}, user ")
    assert lines[1] == f"copied {v}\\app.dat → {lo}\\app.dat"
    assert re.fullmatch(re.escape(f"copy failed {v}\\ro.dat → {lo}\\ro.dat: ") + ".+",
                        lines[2]), lines[2]
    assert lines[3:] == [
        f"copied {v}\\tree\\m.txt → {lo}\\tree\\m.txt",
        f"mirroring {v}\\tree → {lo}\\tree: compared 1, copied 1, failed 0",
        f"started {win(kv.recorder)}; parameters: ; folder: (current); verb: open",
        "end, exit code 0",
    ]


def test_log_per_user_past_its_limit_is_moved_aside_whole(kv):
    logs = kv.tmp / "logs"
    logs.mkdir()
    old = b"".join(b"2026-01-01 00:00:00 old line %d\n" % i for i in range(160_000))
    user_log = None
    for _ in range(2):  # the first run names the log, the second finds it full
        action = kv.action_file(setup=dict(LOGFILE=win(logs) + "\\[USERNAME].log"))
        if user_log:
            user_log.write_bytes(old)
        run = kv.start(win(action))
        assert run.wait() == 0, run.output()
        user_log = next(p for p in logs.iterdir() if not p.name.endswith(".old"))
    user = log_lines(user_log)[0].split(", user ")[1].split(", ")[0]
    assert user_log.name == f"{user}.log"
    assert (logs / f"{user}.log.old").read_bytes() == old
    lines = log_lines(user_log)
    assert lines[0].startswith("start: ") and lines[-1] == "end, exit code 0"


@pytest.mark.parametrize("name,args", [("KestrovaVers.exe", ["/?", "x.ini"]),
                                       ("upd.exe", [])], ids=["switch", "no-settings-file"])
def test_help_window_shows_its_107_lines_until_closed(kv, name, args):
    folder = kv.tmp / "app"
    folder.mkdir()
    shutil.copy(kv.exe, folder / name)
    run = kv.start(*args, exe=folder / name)
    # Once it is on screen, the help view holds its lines and the keyboard focus. Its text is
    # null while the program does not answer yet (still starting): asked again.
    window = kv.window(HELP, until=lambda w: any(
        c["class"].lower() == "edit" and (c["text"] or "").count("\r\n") >= 107 and
        w["focus_child"] == c["hwnd"] for c in w["children"]))
    assert window, kv.describe(run)
    edits = [c for c in window["children"] if c["class"].lower() == "edit"]
    assert len(edits) == 1
    lines = edits[0]["text"].split("\r\n")
    assert lines.pop() == ""  # every line ends with a line break
    assert len(lines) == 107
    base = name[:-4]
    assert lines[0] == " " + "-" * 31 + "VERS" + "-" * 37
    assert lines[11] == f" Структура {base}.ini ini файла: "
    assert lines[74] == " FileName = c:\\Marvane\\Marvanex.exe"
    assert lines[96] == f" c:\\Marvane\\{name} c:\\Marvane\\VersAction.ini "
    assert window["client"][2:] == [SCREEN_WIDTH // 2, SCREEN_HEIGHT // 2]
    assert window["style"] & (WS_CAPTION | WS_SYSMENU) == WS_CAPTION | WS_SYSMENU
    assert not window["style"] & WS_THICKFRAME
    left, top, width, height = window["rect"]
    assert abs(left - (SCREEN_WIDTH - width) / 2) <= 1
    assert abs(top - (SCREEN_HEIGHT - height) / 2) <= 1
    time.sleep(0.5)
    assert run.running(), "the help screen stays until it is closed"
    x_window = kv.x_window(f"^{re.escape(HELP)}$")
    assert x_window
    kv.x.close(x_window)
    assert run.wait(20) == 0


def pause_setup(kv, seconds):
    folder = kv.tmp / "app"
    folder.mkdir()
    shutil.copy(kv.exe, folder / "upd.exe")
    action = kv.action_file()
    # ANSI text, as the system's private-profile reader reads it.
    (folder / "upd.ini").write_bytes(
        f"[path]\r\nPauseOnStart = {seconds}\r\nACTIONSFILE=\"{win(action)}\"\r\n".encode())
    return folder / "upd.exe"


def test_progress_window_during_the_pause_and_a_close_request_that_waits(kv):
    program = pause_setup(kv, 6)
    run = kv.start(exe=program)
    pausing = "Ожидание загрузки системы 6 сек."
    form = kv.window(PROGRESS, until=lambda w: pausing in statics(w))
    assert form, kv.describe(run)
    assert form["client"][2:] == [395, 74]
    assert form["style"] & WS_POPUP and not form["style"] & (WS_CAPTION | WS_THICKFRAME)
    left, top, width, height = form["rect"]
    assert (left, top) == ((SCREEN_WIDTH - width) // 2, (SCREEN_HEIGHT - height) // 2)
    bars = [c for c in form["children"] if c["class"].lower() == "msctls_progress32"]
    assert len(bars) == 1 and bars[0]["client_rect"][:3] == [10, 34, 377]
    # The hidden application window owns the form and carries the taskbar button.
    assert form["owner_text"] == "Run Kestrova"
    # The request is taken in at the next pump; the pause and the run still go on.
    subprocess.run(["wine", str(PROBE), "close", str(form["hwnd"])], env=kv.env(), timeout=60)
    assert run.wait(30) == 0, run.output()
    assert time.monotonic() - run.started >= 6.0
    assert kv.recorded() is not None


def test_action_file_held_open_for_writing_ends_with_application_error(kv):
    action = kv.action_file()
    # A Windows program writes the file and lets others read: "no writers" cannot be had.
    hold = subprocess.Popen(["wine", str(PROBE), "hold", win(action), "60"], env=kv.env(),
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    try:
        assert hold.stdout.readline().strip() == b"held"
        run = kv.start(win(action))
        box = kv.window("Application Error", until=lambda w: len(statics(w)) >= 2)
        assert box, kv.describe(run)
        texts = [t for t in statics(box) if t and t.startswith("Exception")]
        assert texts and texts[0].startswith("Exception EFOpenError in module KestrovaVers.exe")
        assert win(action) in texts[0]
        dismiss(kv, "Application Error")
        assert run.wait(20) == 1
    finally:
        hold.kill()
        hold.wait()
    assert kv.recorded(timeout=1) is None


def test_program_deeper_than_260_characters_reads_the_settings_file_beside_it(kv):
    folder = kv.tmp.joinpath(*["d" * 60] * 5)
    folder.mkdir(parents=True)
    assert len(win(folder / "KestrovaVers.exe")) > 300
    shutil.copy(kv.exe, folder / "KestrovaVers.exe")
    kv.action_file(folder / "KestrovaVers.ini")  # the settings file is its own action file
    run = kv.start(exe=folder / "KestrovaVers.exe")
    assert run.wait() == 0, run.output()
    assert kv.recorded() is not None


def test_help_text_is_whole_soon_after_the_help_window_appears(kv):
    # The probe sees the window's title at once; the help view's text only once the program
    # answers, which it does when its lines are all in.
    watch = subprocess.Popen(["wine", str(PROBE), "text-delay", HELP, "107", "60"], env=kv.env(),
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    try:
        assert watch.stdout.readline().strip() == b"watching"
        run = kv.start("/?")
        out, _ = watch.communicate(timeout=120)
        assert out.strip(), kv.describe(run)
        delay = int(out)
        assert 0 <= delay <= 500, f"the whole text came {delay} ms after the window"
        x_window = kv.x_window(f"^{re.escape(HELP)}$")
        assert x_window
        kv.x.close(x_window)
        assert run.wait(20) == 0
    finally:
        watch.kill()
        watch.wait()


def test_a_running_program_is_replaced_and_a_later_run_removes_its_old_file(kv):
    vers, local = kv.tmp / "vers", kv.tmp / "local"
    vers.mkdir()
    local.mkdir()
    shutil.copy(PROBE, local / "app.exe")
    (local / "data.bin").write_bytes(b"old data")
    for f in ("app.exe", "data.bin"):
        age(local / f, 3600)
    shutil.copy(RECORDER, vers / "app.exe")
    (vers / "data.bin").write_bytes(b"new data")
    for f in ("app.exe", "data.bin"):
        age(vers / f, 60)
    (kv.tmp / "lock").write_text("")
    action = kv.action_file(setup=dict(VERSFOLDER=win(vers) + "\\", LOCALFOLDER=win(local) + "\\"),
                            files=["app.exe", "data.bin"])
    quiet = dict(env=kv.env(), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    # The program runs from the local folder; another one holds a file there open for writing,
    # sharing reading and writing but not its deletion.
    app = subprocess.Popen(["wine", str(local / "app.exe"), "hold", win(kv.tmp / "lock"), "60"],
                           **quiet)
    holder = subprocess.Popen(["wine", str(PROBE), "hold", win(local / "data.bin"), "60"], **quiet)
    try:
        assert app.stdout.readline().strip() == b"held"
        assert holder.stdout.readline().strip() == b"held"
        run = kv.start(win(action))
        assert run.wait() == 0, run.output()
        assert (local / "app.exe").read_bytes() == RECORDER.read_bytes()
        assert ticks(local / "app.exe") == ticks(vers / "app.exe")
        assert app.poll() is None, "the program goes on with its old file"
        assert (local / "data.bin").read_bytes() == b"old data", "held: stays whole and old"
        # The old program stands aside, with the record of the name it had.
        aside = sorted(p.name for p in local.iterdir() if p.name not in ("app.exe", "data.bin"))
        assert len(aside) == 2 and aside[1].startswith("~kv") and aside[1].endswith(".old")
        assert aside[0] == aside[1][:-4] + ".nam"
        assert (local / aside[0]).read_bytes() == "app.exe".encode("utf-16-le")
    finally:
        for proc in (app, holder):
            proc.kill()
            proc.wait()
    # Once nothing holds them, the next run copies the file and removes the old program.
    run = kv.start(win(action))
    assert run.wait() == 0, run.output()
    assert (local / "data.bin").read_bytes() == b"new data"
    assert sorted(p.name for p in local.iterdir()) == ["app.exe", "data.bin"]


def test_a_tree_400_characters_deep_is_copied_and_mirrored_through_long_paths(kv):
    # Wine takes paths beyond MAX_PATH in any form; real Windows only in the long one ("\\?\"),
    # so the file calls' trace shows which form they got. Everything below `top` is at least
    # 248 characters long, where the long form begins.
    top = kv.tmp / ("L" * 220)
    deep = pathlib.PurePath(*["d" * 60] * 6)
    vers, local, src = top / "vers" / deep, top / "local" / deep, top / "src" / deep
    dst = top / "dst"
    for folder in (vers / "logs", local, src / "sub"):
        folder.mkdir(parents=True)
    for f in (vers / "app.dat", src / "a.txt", src / "sub" / "b.txt"):
        f.write_text("new " + f.name)
        age(f, 3600)  # settled: a copy keeps its source's time
    assert len(win(src / "sub" / "b.txt")) > 400
    action = kv.action_file(
        vers / "action.ini",
        setup=dict(VERSFOLDER=win(vers) + "\\", LOCALFOLDER=win(local) + "\\",
                   LOGFILE="logs\\run.log"),
        files=["app.dat"], syncdirs=dict(SOURCEDIR=win(src), TARGETDIR=win(dst)))
    env = dict(kv.env(), WINEDEBUG="+file")
    run = kv.spawn(["wine", kv.exe, win(action)], None, env)
    assert run.wait() == 0
    assert kv.recorded() is not None
    assert (local / "app.dat").read_text() == "new app.dat"
    for rel in ("a.txt", "sub/b.txt"):
        assert (dst / rel).read_text() == "new " + pathlib.PurePath(rel).name
        assert ticks(dst / rel) == ticks(src / rel)
    assert log_lines(vers / "logs" / "run.log")[-1] == "end, exit code 0"
    # Each call's paths as the trace quotes them (backslashes doubled, cut after some 250
    # characters): a deep one must begin with the long form's "\\?\". A rename on a handle
    # shows its new name only where the thread's next line turns it into a system path.
    long_form, short_form = set(), set()
    renaming = set()  # threads whose rename on a handle names its path next
    trace = run.log.read_text("utf-8", errors="replace")
    for thread, call, args in re.findall(r"^(\w+):trace:file:(\w+) (.*)", trace, re.M):
        if call == "SetFileInformationByHandle":
            renaming.add(thread)
            continue
        if call.startswith("RtlDosPathNameToNtPathName") and thread in renaming:
            call = "SetFileInformationByHandle"
        elif not re.fullmatch(r"[A-Z]\w+W", call):
            continue
        renaming.discard(thread)
        for text in re.findall(r'L"([^"]*)', args):
            if "L" * 100 in text:
                (long_form if text.startswith(r"\\\\?\\") else short_form).add(call)
    assert not short_form
    assert long_form >= {"CreateFileW", "GetFileAttributesW", "GetFileAttributesExW",
                         "FindFirstFileExW", "CreateDirectoryW", "CopyFileExW",
                         "SetFileInformationByHandle"}, long_form


def set_attributes(path, attributes):
    """DOS attributes as Wine keeps them: in the file's user.DOSATTRIB."""
    os.setxattr(path, "user.DOSATTRIB", f"0x{attributes:x}".encode())


def dos_attributes(path):
    try:
        return int(os.getxattr(path, "user.DOSATTRIB").split(b"\0")[0], 16)
    except OSError:
        return 0


def killed_while_set_aside(folder, stem, name, content):
    """What a run killed between the two renames of a file in use leaves: the old file set
    aside, hidden, with the record of its name, and the name missing."""
    (folder / f"{stem}.old").write_bytes(content)
    (folder / f"{stem}.nam").write_bytes(name.encode("utf-16-le"))
    for kind in ("old", "nam"):
        set_attributes(folder / f"{stem}.{kind}", 0x2)


def test_a_run_that_cannot_reach_the_versions_folder_puts_back_what_a_killed_run_set_aside(kv):
    local = kv.tmp / "local"
    target = local / "data"
    target.mkdir(parents=True)
    killed_while_set_aside(local, "~kv0000FFF000000001", "app.exe", RECORDER.read_bytes())
    killed_while_set_aside(target, "~kv0000FFF000000002", "tool.exe", b"old tool")
    # Of a run that got as far as replacing the file: no longer needed, though nothing is copied.
    (local / "lib.dll").write_bytes(b"new library")
    killed_while_set_aside(local, "~kv0000FFF000000003", "lib.dll", b"old library")
    missing = kv.tmp / "unreachable"
    action = kv.action_file(
        setup=dict(VERSFOLDER=win(missing) + "\\", LOCALFOLDER=win(local) + "\\"),
        files=["app.exe", "lib.dll"],
        syncdirs=dict(SOURCEDIR=win(missing / "data"), TARGETDIR=win(target)),
        run=dict(FileName=win(local / "app.exe")))
    run = kv.start(win(action))
    assert run.wait() == 0, run.output()
    assert kv.recorded() is not None, "the program put back under its name is started"
    assert sorted(p.name for p in local.iterdir()) == ["app.exe", "data", "lib.dll"]
    assert (local / "app.exe").read_bytes() == RECORDER.read_bytes()
    assert not dos_attributes(local / "app.exe") & 0x2, "no longer hidden"
    assert (local / "lib.dll").read_bytes() == b"new library"
    assert [p.name for p in target.iterdir()] == ["tool.exe"]
    assert (target / "tool.exe").read_bytes() == b"old tool"


def test_the_mirroring_tidies_each_target_folder_before_it_compares_it(kv):
    src, dst = kv.tmp / "src", kv.tmp / "dst"
    for folder in (src / "bin", src / "lib", dst / "bin", dst / "lib"):
        folder.mkdir(parents=True)
    (src / "bin" / "tool.exe").write_bytes(b"tool")
    (src / "lib" / "a.dll").write_bytes(b"library")
    killed_while_set_aside(dst / "bin", "~kv0000FFF000000001", "tool.exe", b"tool")
    shutil.copystat(src / "bin" / "tool.exe", dst / "bin" / "~kv0000FFF000000001.old")
    shutil.copy2(src / "lib" / "a.dll", dst / "lib" / "a.dll")
    killed_while_set_aside(dst / "lib", "~kv0000FFF000000002", "a.dll", b"old library")
    log = kv.tmp / "run.log"
    action = kv.action_file(setup=dict(LOGFILE=win(log)),
                            syncdirs=dict(SOURCEDIR=win(src), TARGETDIR=win(dst)))
    run = kv.start(win(action))
    assert run.wait() == 0, run.output()
    # The program put back compares equal; the old library, no longer needed, is gone.
    assert log_lines(log)[1].endswith("compared 2, copied 0, failed 0")
    assert [p.name for p in (dst / "bin").iterdir()] == ["tool.exe"]
    assert [p.name for p in (dst / "lib").iterdir()] == ["a.dll"]


def test_of_names_that_differ_only_in_case_one_is_taken_and_a_second_run_copies_nothing(kv):
    vers, local = kv.tmp / "vers", kv.tmp / "local"
    local.mkdir()
    for folder in (vers, vers / "tree"):
        # A case-sensitive server: the first in ordinal order counts, though it is older.
        (folder / "Sub").mkdir(parents=True)
        (folder / "sub").mkdir()
        for rel, text, hours in (("Readme.TXT", "first", 2), ("readme.txt", "second", 1),
                                 ("Sub/a.txt", "first", 2), ("sub/a.txt", "second", 1)):
            (folder / rel).write_text(text)
            age(folder / rel, hours * 3600)
    log = kv.tmp / "run.log"
    action = kv.action_file(
        setup=dict(VERSFOLDER=win(vers) + "\\", LOCALFOLDER=win(local) + "\\", LOGFILE=win(log)),
        files=["*.txt"], syncdirs=dict(SOURCEDIR=win(vers / "tree"),
                                       TARGETDIR=win(local / "tree")))
    for _ in range(2):
        run = kv.start(win(action))
        assert run.wait() == 0, run.output()
    assert sorted(p.name for p in local.iterdir()) == ["Readme.TXT", "tree"]
    assert (local / "Readme.TXT").read_text() == "first"
    assert sorted(p.name for p in (local / "tree").iterdir()) == ["Readme.TXT", "Sub"]
    assert (local / "tree" / "Readme.TXT").read_text() == "first"
    assert (local / "tree" / "Sub" / "a.txt").read_text() == "first"
    lines = log_lines(log)
    second = lines[[i for i, line in enumerate(lines) if line.startswith("start:")][1]:]
    assert not [line for line in second if line.startswith("copied")], second
    assert any(line.endswith("compared 2, copied 0, failed 0") for line in second), second


def test_system_files_are_left_alone_by_plain_entries_masks_and_the_mirroring(kv):
    vers, local = kv.tmp / "vers", kv.tmp / "local"
    rels = ("plain.dat", "mask.sys", "tree/mirrored.dat")
    for rel in rels:
        for folder, text in ((vers, "new"), (local, "old")):
            (folder / rel).parent.mkdir(parents=True, exist_ok=True)
            (folder / rel).write_text(text)
        age(local / rel, 3600)
        set_attributes(local / rel, 0x4)
    log = kv.tmp / "run.log"
    action = kv.action_file(
        setup=dict(VERSFOLDER=win(vers) + "\\", LOCALFOLDER=win(local) + "\\", LOGFILE=win(log)),
        files=["plain.dat", "*.sys"], syncdirs=dict(SOURCEDIR=win(vers / "tree"),
                                                    TARGETDIR=win(local / "tree")))
    run = kv.start(win(action))
    assert run.wait() == 0, run.output()
    for rel in rels:
        assert (local / rel).read_text() == "old", rel
        assert dos_attributes(local / rel) & 0x4, rel
    assert len([line for line in log_lines(log) if line.startswith("copy failed")]) == 3
