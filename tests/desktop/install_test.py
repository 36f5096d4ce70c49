"""What `cmake --install` puts in place, and how a desktop ties the window to it."""

import configparser
import gzip
import shutil
import struct
import subprocess

import pytest

from conftest import wait_window, write_action_file

ICONS = {"scalable": "kestrovavers.svg", "48x48": "kestrovavers.png",
         "256x256": "kestrovavers.png"}


@pytest.fixture(scope="module")
def prefix(exe, tmp_path_factory):
    build = exe.parent
    if not (build / "cmake_install.cmake").exists():
        pytest.fail(f"{build} is not a CMake build folder")
    root = tmp_path_factory.mktemp("prefix")
    subprocess.run(["cmake", "--install", str(build), "--prefix", str(root)], check=True,
                   capture_output=True)
    return root


def desktop_entry(prefix):
    # The name is the one the launcher entry signal carries: application://kestrovavers.desktop
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str
    parser.read(prefix / "share" / "applications" / "kestrovavers.desktop", encoding="utf-8")
    return parser["Desktop Entry"]


def test_install_puts_program_entry_and_icons_in_the_freedesktop_places(prefix):
    entry = desktop_entry(prefix)
    assert entry["Type"] == "Application"
    assert entry["Name"] == "KestrovaVers"
    assert entry["Terminal"] == "false"
    # Kept out of menus, where it would only open the help screen; one main category.
    assert entry["NoDisplay"] == "true"
    assert entry["Categories"] == "System;"
    program = entry["Exec"].split()[0]
    assert (prefix / "bin" / program).is_file()
    for size, name in ICONS.items():
        icon = prefix / "share" / "icons" / "hicolor" / size / "apps" / name
        assert icon.stem == entry["Icon"]
        data = icon.read_bytes()
        if name.endswith(".png"):
            assert data[:8] == b"\x89PNG\r\n\x1a\n"
            width, height = struct.unpack(">II", data[16:24])
            assert f"{width}x{height}" == size
        else:
            assert b"<svg" in data
    if shutil.which("desktop-file-validate"):
        check = subprocess.run(["desktop-file-validate", str(
            prefix / "share" / "applications" / "kestrovavers.desktop")],
            capture_output=True, text=True)
        assert check.returncode == 0, check.stdout + check.stderr


def test_install_puts_manual_page_licence_changelog_and_examples_in_place(prefix):
    page = prefix / "share" / "man" / "man1" / "KestrovaVers.1.gz"
    assert b".SH EXIT STATUS" in gzip.decompress(page.read_bytes())
    doc = prefix / "share" / "doc" / "kestrovavers"
    assert (doc / "copyright").read_text().startswith("Format: https://www.debian.org/doc/")
    assert gzip.decompress((doc / "changelog.gz").read_bytes()).startswith(b"kestrovavers (")
    examples = sorted(p.name for p in (doc / "examples").iterdir())
    assert examples == ["KestrovaVers.ini", "VersAction.ini", "app.desktop",
                        "kestrovavers-autostart.desktop"]
    for name in examples:
        if name.endswith(".desktop") and shutil.which("desktop-file-validate"):
            check = subprocess.run(["desktop-file-validate", str(doc / "examples" / name)],
                                   capture_output=True, text=True)
            assert check.returncode == 0, check.stdout + check.stderr


@pytest.mark.parametrize("name", ["KestrovaVers", "upd"], ids=["installed", "link"])
def test_window_carries_the_entrys_class_and_icon(prefix, xserver, tmp_path, name):
    # X11 docks match a window to its entry by WM_CLASS (StartupWMClass), also when the
    # program was started through a link of another name; the icon is the entry's.
    program = prefix / "bin" / "KestrovaVers"
    if name != program.name:
        (tmp_path / name).symlink_to(program)
        program = tmp_path / name
    action, _ = write_action_file(tmp_path, ["a.txt"], wait=1500)
    env = dict(xserver.env, XDG_DATA_DIRS=f"{prefix / 'share'}:/usr/share")
    proc = subprocess.Popen([str(program), str(action)], env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    try:
        wid = wait_window(xserver.env)
        props = {p: subprocess.run(["xprop", "-id", str(wid), p], env=xserver.env,
                                   capture_output=True, text=True, check=True).stdout
                 for p in ("WM_CLASS", "_NET_WM_ICON")}
        assert proc.wait(30) == 0
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    instance_and_class = [part.strip(' "\n')
                          for part in props["WM_CLASS"].split("=", 1)[1].split(",")]
    entry = desktop_entry(prefix)
    assert instance_and_class == [entry["StartupWMClass"]] * 2
    # The 48-pixel picture of the installed theme icon, at least.
    assert "Icon (48 x 48)" in props["_NET_WM_ICON"], props["_NET_WM_ICON"][:200]
