"""The default settings file in /etc/kestrovavers, where none stands beside the program: the
real program, without a display, started as itself and through a link named upd.

As root: each run sees an /etc of its own (an overlay in a mount namespace of its own), so
this machine's /etc is never written and other programs never see the files.
"""

import os
import shutil
import subprocess

import pytest

from conftest import Kv
from headless_test import NoDisplay

# Each case: the program's name (a link to the program for "upd"), the settings files that
# stand beside it and in /etc/kestrovavers, and which of them the run took (None: neither,
# so the help text).
CASES = {
    "only in /etc": ("KestrovaVers", [], ["KestrovaVers.ini"], "etc"),
    "beside wins": ("KestrovaVers", ["KestrovaVers.ini"], ["KestrovaVers.ini"], "beside"),
    "in neither": ("KestrovaVers", [], [], None),
    "link, only in /etc": ("upd", [], ["upd.ini"], "etc"),
    "link, beside wins": ("upd", ["upd.ini"], ["upd.ini"], "beside"),
    "link, only the program's name in /etc": ("upd", [], ["KestrovaVers.ini"], None),
}


@pytest.fixture
def kv(tmp_path):
    if os.geteuid() != 0:
        pytest.skip("needs root for a mount namespace with an /etc of its own")
    if not shutil.which("unshare"):
        pytest.fail("unshare is missing (apt-get install util-linux)")
    runtime = tmp_path / "runtime"
    runtime.mkdir(mode=0o700)
    helper = Kv(NoDisplay(runtime), tmp_path)
    yield helper
    helper.cleanup()


@pytest.mark.parametrize("case", CASES)
def test_settings_file_beside_the_program_else_in_etc(kv, case):
    name, beside, system, taken = CASES[case]
    folder, upper, work = kv.tmp / "app", kv.tmp / "etc-upper", kv.tmp / "etc-work"
    for f in (folder, upper / "kestrovavers", work):
        f.mkdir(parents=True)
    program = folder / name
    if name == "upd":
        program.symlink_to(kv.exe)
    else:
        shutil.copy(kv.exe, program)
    for where, names in (("beside", beside), ("etc", system)):
        action = kv.action_file(kv.tmp / f"{where}.ini",
                                run=dict(FileName=kv.recorder, Parameters=where))
        place = folder if where == "beside" else upper / "kestrovavers"
        for n in names:
            (place / n).write_text(f"[PATH]\nACTIONSFILE={action}\n", encoding="utf-8")
    mount = ('mount -t overlay overlay -o "lowerdir=/etc,upperdir=$1,workdir=$2" /etc'
             ' && shift 2 && exec "$@"')
    done = subprocess.run(["unshare", "--mount", "--propagation", "private", "sh", "-c", mount,
                           "sh", str(upper), str(work), str(program)],
                          cwd=str(kv.tmp), env=kv.x.env(KV_RECORD=str(kv.record)),
                          stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=30)
    assert done.returncode == 0, done.stderr
    if taken is None:
        assert "ACTIONSFILE" in done.stdout, done.stdout  # the help text
        assert kv.recorded(timeout=0.5) is None
    else:
        assert (done.stdout, done.stderr) == ("", "")
        assert kv.recorded() == (str(kv.tmp), [taken])
