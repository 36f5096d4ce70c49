"""KestrovaVers.exe as administrators deploy it: stripped beside its debug file, with its
icon, version information and manifest, and signed by tools/sign_windows.sh."""

import re
import shutil
import subprocess
import xml.etree.ElementTree as ET
import zlib

import pytest

from conftest import BUILD, EXE, REPO, win

OBJDUMP = "x86_64-w64-mingw32-objdump"
RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
IMAGE_DLLCHARACTERISTICS_TERMINAL_SERVER_AWARE = 0x8000


def run(*cmd, **kw):
    return subprocess.run([str(c) for c in cmd], capture_output=True, text=True, timeout=120,
                          check=True, **kw).stdout


def sections(path):
    return re.findall(r"^\s*\d+\s+(\S+)\s+[0-9a-f]{8}", run(OBJDUMP, "-h", path), re.M)


def resource(path, kind):
    return subprocess.run(["wrestool", "-x", "--raw", f"--type={kind}", str(path)],
                          capture_output=True, timeout=60, check=True).stdout


def version_strings(path, *keys):
    text = resource(path, RT_VERSION).decode("utf-16-le", "replace")
    found = {k: re.search(k + r"\x00+([^\x00]+)\x00", text) for k in keys}
    return {k: m.group(1) for k, m in found.items() if m}


def test_release_exe_is_stripped_and_carries_icon_version_manifest_and_tsaware():
    if shutil.which("wrestool") is None:
        pytest.fail("wrestool is missing (apt-get install icoutils)")
    names = sections(EXE)
    assert not [n for n in names if n.startswith(".debug")], names
    debug = BUILD / "KestrovaVers.debug"
    assert ".debug_info" in sections(debug)
    # The link names the debug file and the checksum of the one made with this .exe.
    dump = run(OBJDUMP, "-s", "-j", ".gnu_debuglink", EXE)
    raw = bytes.fromhex("".join(  # " ADDRESS WORD WORD ..  ASCII"
        "".join(line.strip().split("  ")[0].split()[1:]) for line in dump.splitlines()
        if line.startswith(" ")))
    assert raw.split(b"\0")[0] == b"KestrovaVers.debug"
    assert int.from_bytes(raw[-4:], "little") == zlib.crc32(debug.read_bytes())

    characteristics = re.search(r"^DllCharacteristics\s+([0-9a-f]+)", run(OBJDUMP, "-p", EXE),
                                re.M)
    assert int(characteristics.group(1), 16) & IMAGE_DLLCHARACTERISTICS_TERMINAL_SERVER_AWARE

    listing = run("wrestool", "-l", EXE)
    sizes = set()
    icons = re.findall(r"--type=3 --name=(\d+)", listing)
    assert re.search(r"--type=14 --name=1 ", listing), listing  # the id the window class loads
    group = resource(EXE, RT_GROUP_ICON)
    for i in range(int.from_bytes(group[4:6], "little")):
        entry = group[6 + 14 * i:20 + 14 * i]
        sizes.add(entry[0] or 256)
    assert len(icons) == len(sizes) and {16, 32, 48, 256} <= sizes, sizes

    version = re.search(r"project\(KestrovaVers VERSION (\d+\.\d+\.\d+)",
                        (REPO / "CMakeLists.txt").read_text()).group(1)
    holder = re.search(r"^Copyright \(c\) \d+ (.+)$", (REPO / "LICENSE").read_text(), re.M)
    strings = version_strings(EXE, "FileVersion", "ProductVersion", "CompanyName",
                              "LegalCopyright", "OriginalFilename")
    assert strings["FileVersion"] == strings["ProductVersion"] == version
    assert strings["CompanyName"] == holder.group(1)
    assert strings["LegalCopyright"] == holder.group(0)
    assert strings["OriginalFilename"] == "KestrovaVers.exe"

    manifest = ET.fromstring(resource(EXE, RT_MANIFEST))
    settings = {el.tag.split("}")[1]: (el.text or "").strip() for el in manifest.iter()
                if el.tag.endswith(("}dpiAwareness", "}dpiAware", "}longPathAware"))}
    assert settings == {"dpiAwareness": "PerMonitorV2, PerMonitor", "dpiAware": "true",
                        "longPathAware": "true"}


@pytest.mark.parametrize("form", ["pem", "pkcs12"])
def test_signed_exe_verifies_and_still_updates_and_starts(kv, form):
    keys = kv.tmp / "keys"
    keys.mkdir()
    cert, key = keys / "cert.pem", keys / "key.pem"
    # A throw-away certificate for code signing; its key has a password, as a real one has.
    (keys / "pass").write_text("throw-away\n")
    run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-days", "2", "-subj",
        "/CN=KestrovaVers test signing", "-addext", "extendedKeyUsage=codeSigning",
        "-passout", f"file:{keys / 'pass'}", "-keyout", key, "-out", cert)
    if form == "pem":
        how = ["--cert", cert, "--key", key]
    else:
        run("openssl", "pkcs12", "-export", "-in", cert, "-inkey", key, "-passin",
            f"file:{keys / 'pass'}", "-passout", "pass:throw-away", "-out", keys / "org.pfx")
        how = ["--pkcs12", keys / "org.pfx"]
    signed = kv.tmp / "app" / "KestrovaVers.exe"
    signed.parent.mkdir()
    shutil.copy(EXE, signed)
    run(REPO / "tools" / "sign_windows.sh", *how, "--pass-file", keys / "pass", signed)
    assert sorted(p.name for p in signed.parent.iterdir()) == ["KestrovaVers.exe"]
    verified = subprocess.run(["osslsigncode", "verify", "-in", str(signed), "-CAfile", str(cert)],
                              capture_output=True, text=True, timeout=60)
    assert verified.returncode == 0 and "Signature verification: ok" in verified.stdout, \
        verified.stdout + verified.stderr
    # Any change to the signed file is seen.
    tampered = kv.tmp / "tampered.exe"
    data = bytearray(signed.read_bytes())
    data[0x1000] ^= 0xFF
    tampered.write_bytes(data)
    assert subprocess.run(["osslsigncode", "verify", "-in", str(tampered), "-CAfile", str(cert)],
                          capture_output=True, timeout=60).returncode != 0

    vers, local = kv.tmp / "vers", kv.tmp / "local"
    vers.mkdir()
    local.mkdir()
    (vers / "app.dat").write_text("new")
    action = kv.action_file(setup=dict(VERSFOLDER=win(vers) + "\\", LOCALFOLDER=win(local) + "\\"),
                            files=["app.dat"])
    done = kv.start(win(action), exe=signed)
    assert done.wait() == 0, done.output()
    assert (local / "app.dat").read_text() == "new"
    assert kv.recorded() is not None
