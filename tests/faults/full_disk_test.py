"""A destination file system that fills up: full_disk.py on small tmpfs mounts.

The tmpfs is mounted by the test where that is allowed; else inside a mount namespace of its
own (unshare --mount), and else inside a user and mount namespace (unshare --user
--map-root-user --mount), which needs no privilege. The summary says which one ran.
"""

import os
import shutil
import subprocess
import sys
import tempfile

import pytest

import kvfault

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "full_disk.py")
WAYS = [
    ("tmpfs mounted by the test", []),
    ("tmpfs in a mount namespace (unshare --mount)", ["unshare", "--mount",
                                                       "--propagation", "private"]),
    ("tmpfs in a user and mount namespace (unshare --user --map-root-user --mount)",
     ["unshare", "--user", "--map-root-user", "--mount", "--propagation", "private"]),
]


def test_full_disk_leaves_old_files_whole_and_no_temporary_and_the_run_goes_on(exe, note):
    tried = []
    for way, prefix in WAYS:
        if prefix and not shutil.which(prefix[0]):
            continue
        base = tempfile.mkdtemp(prefix="kv-full-", dir=os.environ.get("KV_FAULT_DIR"))
        try:
            env = dict(os.environ, KV_EXE=str(exe))
            proc = subprocess.run(prefix + [sys.executable, SCRIPT, base], env=env,
                                  capture_output=True, text=True, timeout=180)
        finally:
            subprocess.run(["umount", "-l", os.path.join(base, "disk")], capture_output=True)
            subprocess.run(["umount", "-l", os.path.join(base, "inodes")], capture_output=True)
            kvfault.remove_tree(base)
        if proc.returncode == 3 or (prefix and proc.returncode != 0 and not proc.stdout):
            tried.append(f"{way}: {(proc.stdout + proc.stderr).strip()}")
            continue
        note(f"ran with {way}")
        for line in proc.stdout.splitlines():
            note(line)
        assert proc.returncode == 0, proc.stdout + proc.stderr
        return
    pytest.skip("no tmpfs could be mounted: " + "; ".join(tried))
