"""The real executable under Xvfb with openbox: what it starts, its exit codes and windows."""

import os
import socket
import time

import pytest

from xsession import SCREEN_HEIGHT, SCREEN_WIDTH, wait_until

PROGRESS = "^Run Kestrova$"


def pause_setup(kv, seconds, name="upd", link=True):
    """A program called `name` beside its default settings file, which asks for a pause and
    names an action file that starts the recorder."""
    folder = kv.tmp / "app"
    folder.mkdir()
    program = folder / name
    if link:
        program.symlink_to(kv.exe)
    else:
        program.write_bytes(kv.exe.read_bytes())
        program.chmod(0o755)
    action = kv.action_file()
    (folder / f"{name}.ini").write_text(
        f"[PATH]\nPAUSEONSTART={seconds}\nACTIONSFILE={action}\n", encoding="utf-8")
    return program


def centred(geometry):
    """The outer rectangle, frame included, is in the middle of the screen, up to rounding."""
    if geometry is None or geometry.frame[2] == 0:
        return False
    left, top, width, height = geometry.outer
    return abs(left - (SCREEN_WIDTH - width) / 2) <= 1 and \
        abs(top - (SCREEN_HEIGHT - height) / 2) <= 1


def test_action_file_argument_updates_and_starts_program(kv):
    vers, local, work = kv.tmp / "vers", kv.tmp / "local", kv.tmp / "work dir"
    for folder in (vers, local, work):
        folder.mkdir()
    (vers / "app.dat").write_text("new")
    (local / "app.dat").write_text("old")
    old = time.time() - 3600
    os.utime(local / "app.dat", (old, old))
    action = kv.action_file(
        setup=dict(VERSFOLDER=f"{vers}/", LOCALFOLDER=f"{local}/"),
        files=["app.dat"],
        run=dict(FileName=kv.recorder, Parameters='one "two words" Привет', Directory=work,
                 ShowCmd="SW_SHOWNORMAL", Operation="open"))
    run = kv.start(action)
    assert run.wait() == 0, run.output()
    assert kv.recorded() == (str(work), ["one", "two words", "Привет"])
    assert (local / "app.dat").read_text() == "new"


@pytest.mark.parametrize("args", [["", "{action}"], ["{action}", "ignored second"]],
                         ids=["empty-argument-skipped", "second-argument-ignored"])
def test_arguments_around_the_action_file(kv, args):
    action = kv.action_file()
    run = kv.start(*[a.format(action=action) for a in args])
    assert run.wait() == 0, run.output()
    assert kv.recorded() is not None


def test_missing_action_file_reports_and_starts_nothing(kv):
    run = kv.start(kv.tmp / "no such.ini")
    box = run.window("^Error$")
    assert box, f"no error box; output:\n{run.output()}"
    # The progress window stays behind the box until it is dismissed.
    assert kv.x.find_windows(PROGRESS, pid=run.pid)
    assert kv.x.window_name(box) == "Error"
    assert wait_until(lambda: centred(kv.x.geometry(box)), 3), kv.x.geometry(box)
    assert run.running()
    assert kv.x.dismiss(box, "Return")
    assert run.wait(10) == 0
    assert kv.recorded(timeout=1) is None


def test_qt_options_reach_the_program_as_arguments(kv):
    # Qt must not take "-platform offscreen" for itself: it is the action file's path here,
    # which does not exist, so the box shows on this display.
    action = kv.action_file()
    run = kv.start("-platform", "offscreen", action)
    box = run.window("^Error$")
    assert box, run.output()
    assert kv.x.dismiss(box, "Return")
    assert run.wait(10) == 0
    assert kv.recorded(timeout=1) is None


@pytest.mark.parametrize("link", [True, False], ids=["symlink", "copy"])
def test_default_settings_file_beside_program_pauses(kv, link):
    program = pause_setup(kv, 2, link=link)
    run = kv.start(exe=program)
    assert run.wait(20) == 0, run.output()
    elapsed = time.monotonic() - run.started
    assert kv.recorded() is not None
    assert elapsed >= 2.0
    assert elapsed < 8.0


def test_action_file_that_cannot_be_opened_ends_with_application_error(kv):
    path = kv.tmp / "action.ini"
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(str(path))
    try:
        run = kv.start(path)
        box = run.window("^Application Error$")
        assert box, f"no Application Error box; output:\n{run.output()}"
        assert run.running()
        assert kv.x.dismiss(box, "Return")
        assert run.wait(10) == 1
    finally:
        server.close()
    assert kv.recorded(timeout=1) is None


def test_close_request_during_pause_changes_nothing(kv):
    program = pause_setup(kv, 3)
    run = kv.start(exe=program)
    window = run.window(PROGRESS)
    assert window, run.output()
    # Once a second the pause pumps messages, so the request is taken in while it counts.
    kv.x.close(window)
    time.sleep(1.5)
    geometry = kv.x.geometry(window)
    assert geometry is not None and geometry.viewable, "the window went away on the request"
    assert run.wait(20) == 0, run.output()
    assert time.monotonic() - run.started >= 3.0
    assert kv.recorded() is not None


def test_progress_window_is_borderless_and_centred(kv):
    program = pause_setup(kv, 2)
    run = kv.start(exe=program)
    window = run.window(PROGRESS)
    assert window, run.output()
    geometry = kv.x.geometry(window)
    assert (geometry.width, geometry.height) == (395, 74)
    assert geometry.frame == (0, 0, 0, 0)
    assert abs(geometry.x - (SCREEN_WIDTH - 395) // 2) <= 1
    assert abs(geometry.y - (SCREEN_HEIGHT - 74) // 2) <= 1
    assert run.wait(20) == 0


@pytest.mark.parametrize("switch", ["/?", "-help"])
def test_help_screen_is_a_centred_dialog_until_closed(kv, switch):
    run = kv.start(switch)
    window = run.window("^Vers - Program Help $")
    assert window, run.output()
    assert kv.x.window_name(window) == "Vers - Program Help "
    # The frame arrives with the window manager; the centring must have used it.
    geometry = wait_until(lambda: (g := kv.x.geometry(window)) and g.frame[2] > 0 and g, 5)
    assert geometry, "the help window has no frame"
    assert (geometry.width, geometry.height) == (SCREEN_WIDTH // 2, SCREEN_HEIGHT // 2)
    assert centred(geometry), geometry
    time.sleep(0.5)
    assert run.running(), "the help screen must stay until it is closed"
    kv.x.close(window)
    assert run.wait(10) == 0


def test_status_text_is_on_screen_while_the_run_sleeps(kv):
    # "Поиск файла <path>" is written right before the run's wait, with no pump between:
    # only the immediate repaint brings it on screen.
    run = kv.start(kv.action_file(setup=dict(WaitTime=3000)))
    window = run.window(PROGRESS)
    assert window, run.output()
    time.sleep(1.0)
    g = kv.x.geometry(window)
    area = kv.x.pixels(g.x, g.y + 4, g.width, 24)
    if area is None:
        pytest.skip("needs python3-xlib to read the screen")
    assert run.running()
    dark = [x for x in range(g.width) if any(sum(row[x]) < 300 for row in area)]
    # "Label1" would end some 50 pixels in; the search text runs to the window's edge.
    assert dark and dark[-1] > 300, f"status text ends at {dark[-1] if dark else None}"
    assert run.wait() == 0


def test_pause_counts_on_the_bar_between_pumps(kv):
    # Each step moves the bar, pumps once and sleeps a second: the pump must paint it.
    program = pause_setup(kv, 3)
    run = kv.start(exe=program)
    window = run.window(PROGRESS)
    assert window, run.output()
    g = kv.x.geometry(window)
    shares = []
    for _ in range(2):
        time.sleep(0.5 if not shares else 1.0)
        # The bar is at 10,34 and 377 wide; its top quarter is clear of the text.
        area = kv.x.pixels(g.x + 10, g.y + 38, 377, 1)
        if area is None:
            pytest.skip("needs python3-xlib to read the screen")
        row = area[0]
        filled = [x for x, (r, gr, b) in enumerate(row) if b > r + 60]
        shares.append((filled[-1] + 1) / 377 if filled else 0.0)
    assert shares[0] == pytest.approx(1 / 3, abs=0.05)
    assert shares[1] == pytest.approx(2 / 3, abs=0.05)
    assert run.wait(20) == 0


def test_a_run_that_cannot_reach_the_versions_folder_removes_stale_temporaries(kv):
    local = kv.tmp / "local"
    target = local / "data"
    target.mkdir(parents=True)
    # What copies of a killed run left in the local folder and the mirroring's target.
    for folder in (local, target):
        (folder / ".app.kvtmp-Ab12Cd").write_text("half")
    (local / "app").write_text("kept")
    missing = kv.tmp / "unreachable"
    action = kv.action_file(
        setup=dict(VERSFOLDER=f"{missing}/", LOCALFOLDER=f"{local}/"), files=["app"],
        syncdirs=dict(SOURCEDIR=missing / "data", TARGETDIR=target))
    run = kv.start(action)
    assert run.wait() == 0, run.output()
    assert kv.recorded() is not None
    assert sorted(p.name for p in local.iterdir()) == ["app", "data"]
    assert list(target.iterdir()) == []
