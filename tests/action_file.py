"""Action files for the tests that start the real program (end-to-end, Wine, faults)."""

import pathlib


def action_text(setup=None, files=(), syncdirs=None, run=None):
    """The text of an action file with the given sections, CR LF line ends."""
    lines = []
    for section, values in (("VERSSETUP", setup), ("SYNCDIRS", syncdirs), ("RUN", run)):
        if values:
            lines.append(f"[{section}]")
            lines += [f"{k}={v}" for k, v in values.items()]
    if files:
        lines.append("[VERSFILES]")
        lines += list(files)
    return "\r\n".join(lines) + "\r\n"


def write_action(path, setup=None, files=(), syncdirs=None, run=None, encoding="utf-8-sig"):
    """Writes an action file; lone surrogates (names that are not UTF-8) pass through."""
    text = action_text(setup=setup, files=files, syncdirs=syncdirs, run=run)
    pathlib.Path(path).write_bytes(text.encode(encoding, "surrogatepass"))
    return path
