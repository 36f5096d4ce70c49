"""The real executable when its X display goes away during a run (the server killed): the run
goes on without a window to its end and its launch, with the exit code it would have had, and
a box that was up counts as dismissed, its text told on standard error."""

import contextlib
import os
import signal
import socket
import struct
import threading

import pytest

from conftest import Kv
from headless_test import NoDisplay
from xsession import XSession, wait_until


@pytest.fixture
def doomed(tmp_path):
    """A test's folder on an X display of its own, there to be killed."""
    session = XSession(window_manager=False).start()
    helper = Kv(session, tmp_path)
    yield helper
    helper.cleanup()
    session.stop()


def missing_action_file(kv):
    return kv.tmp / "no such.ini"


def failing_action_file(kv):
    # A mask entry makes the versions folder current; one that is missing ends the run.
    return kv.action_file(setup=dict(VERSFOLDER=f"{kv.tmp}/missing/", LOCALFOLDER=f"{kv.tmp}/"),
                          files=["*.dll"])


@pytest.mark.parametrize("action, title, code, told", [
    (missing_action_file, "Error", 0, "Error: Файл "),
    (failing_action_file, "Application Error", 1, "Application Error: Exception EInOutError"),
], ids=["error-box", "application-error-box"])
def test_display_killed_while_a_box_is_up(doomed, action, title, code, told):
    kv = doomed
    run = kv.start(action(kv))
    assert run.window(f"^{title}$"), run.output()
    kv.x.signal_server(signal.SIGKILL)
    assert run.wait(10) == code, run.output()
    assert told in run.output()
    assert "Sanitizer" not in run.output()
    assert kv.recorded(timeout=0.5) is None


def test_display_killed_while_copying_ends_the_run_without_a_window(doomed):
    kv = doomed
    vers, local = kv.tmp / "vers", kv.tmp / "local"
    vers.mkdir()
    local.mkdir()
    names = [f"file{i:02}.dat" for i in range(40)]
    for name in names:
        (vers / name).write_bytes(name.encode() * 4096)
    action = kv.action_file(setup=dict(VERSFOLDER=f"{vers}/", LOCALFOLDER=f"{local}/",
                                       WaitTimeFile=100),
                            files=names)
    run = kv.start(action)
    assert run.window("^Run Kestrova$"), run.output()
    # Killed well inside the copying, which takes 4 s at one file per 100 ms.
    assert wait_until(lambda: len(list(local.iterdir())) >= 10, 10)
    kv.x.signal_server(signal.SIGKILL)
    copied_then = len(list(local.iterdir()))
    assert copied_then < 35
    assert run.wait(20) == 0, run.output()
    assert "Sanitizer" not in run.output()
    assert sorted(p.name for p in local.iterdir()) == names  # each whole, no temporary left
    for name in names:
        assert (local / name).read_bytes() == name.encode() * 4096
    assert kv.recorded() is not None


@contextlib.contextmanager
def display_answering_once():
    """An X server on TCP that answers the first connection's setup and refuses every later
    one: a display that goes between the first look at it and the next."""
    listening = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    for number in range(100 + os.getpid() % 800, 1000):
        try:
            listening.bind(("127.0.0.1", 6000 + number))
            break
        except OSError:
            continue
    else:
        pytest.skip("no free X port")
    listening.listen(4)
    # Success, protocol 11.0, 8 words of fixed data: release, resource id base and mask,
    # motion buffer, no vendor, longest request, no screens nor formats, bit order, key codes.
    setup = struct.pack("<BxHHH", 1, 11, 0, 8) + struct.pack(
        "<IIIIHHBBBBBBBBxxxx", 1, 0x00200000, 0x001FFFFF, 0, 0, 65535, 0, 0, 0, 0, 32, 32, 8,
        255)
    assert len(setup) == 40

    served = []

    def serve():
        while True:
            try:
                client, _ = listening.accept()
            except OSError:
                return
            served.append(client)
            with client:
                if len(served) == 1:
                    client.recv(12)
                    client.sendall(setup)
                    while client.recv(4096):
                        pass

    server = threading.Thread(target=serve, daemon=True)
    server.start()
    try:
        yield {"DISPLAY": f"127.0.0.1:{number}"}, served
    finally:
        listening.shutdown(socket.SHUT_RDWR)
        listening.close()
        server.join(5)


def test_display_gone_before_qt_reaches_it_leaves_the_run_without_a_window(tmp_path):
    runtime = tmp_path / "runtime"
    runtime.mkdir(mode=0o700)
    with display_answering_once() as (display, served):
        kv = Kv(NoDisplay(runtime, **display), tmp_path)
        missing = kv.tmp / "no such.ini"
        run = kv.start(missing)
        assert run.wait(20) == 0, run.output()
    assert len(served) == 2  # the look at the display, then Qt's try
    assert f"Error: Файл {missing} не найден." in run.output()
