"""The help screen of the real executable under Xvfb with openbox: the starts that open it, the
dialog's border, size and place, the text a user can copy out of it, and how it ends."""

import pytest

from xsession import SCREEN_HEIGHT, SCREEN_WIDTH, wait_until

TITLE = "Vers - Program Help "
# Half the screen each way; the rounding of odd sizes is the unit tests' business.
VIEW = (SCREEN_WIDTH // 2, SCREEN_HEIGHT // 2)

# _MOTIF_WM_HINTS fields.
MWM_HINTS_FUNCTIONS, MWM_HINTS_DECORATIONS = 1, 2
MWM_FUNC_ALL, MWM_FUNC_MINIMIZE, MWM_FUNC_MAXIMIZE, MWM_FUNC_CLOSE = 1, 8, 16, 32
MWM_DECOR_ALL, MWM_DECOR_TITLE, MWM_DECOR_MENU = 1, 8, 16
MWM_DECOR_MINIMIZE, MWM_DECOR_MAXIMIZE = 32, 64

RULE = " " + "-" * 72


def help_text(ini_name, program):
    """The 107 lines as the view shows them: the example folder is c:\\Marvane\\, the example
    program Marvanex.exe; `ini_name` and `program` are what the running executable's own name
    makes of "KestrovaVers.ini" and "KestrovaVers.exe"."""
    return [
        " " + "-" * 31 + "VERS" + "-" * 37,
        " Программа контроля версий и обновления рабочих мест. ",
        " Копирует новые файлы и запускает указанное приложение. ",
        RULE,
        " Программа понимает один параметр - имя actions-ini файла, ",
        " в котором содержаться параметры обновления и запуска. ",
        " Этот параметр может быть передан посредством командной строки или взят из дефолтного"
        " ini файла.",
        " Дефолтный  ini файл,  это файл расположенный в каталоге в котором находится"
        " запускаемая программа,",
        " имеет такое же наименование и расширение .ini.",
        " Этот ini файл должен содержать путь до actions-ini файла. ",
        RULE,
        f" Структура {ini_name} ini файла: ",
        " [PATH]",
        " ACTIONSFILE= <путь до action-ini файла>",
        " PAUSEONSTART= <секунды>",
        RULE,
        f" Пример of {ini_name} ini-file: ",
        " [PATH] ",
        " ACTIONSFILE = c:\\Marvane\\VersAction.ini ",
        " PAUSEONSTART = 0 ",
        RULE,
        RULE,
        " Структура action-ini файла: ",
        " [VERSSETUP] ",
        " VERSFOLDER = <Folder of new files versions> ",
        " LOCALFOLDER = <Folder of old files versions> ",
        " NOTVERIFYFILEDATE = <Not verify file date (True,False)> ",
        " Caption = <Progress window caption>",
        " WaitTime = <Wait time to run program>",
        " WaitTimeFile = <Wait time to copy one file>",
        " [RUN]",
        " FileName = <File to run>",
        " Parameters = <Parameters to run file>",
        " Directory = <Start folder>",
        " ShowCmd = <Show command>",
        " Operation = <Operation to run file>",
        " [VERSFILES] ",
        " <file name 1> ",
        " <file name 2 *.*> ",
        " <file name 3 [COMPUTERNAME]> ",
        " . . .       ",
        " <file name N> ",
        " " * 8,
        RULE,
        " ShowCmd values:",
        "   SW_HIDE",
        "   SW_MINIMIZE",
        "   SW_RESTORE",
        "   SW_SHOW",
        "   SW_SHOWDEFAULT",
        "   SW_SHOWMAXIMIZED",
        "   SW_SHOWMINNOACTIVE",
        "   SW_SHOWNA",
        "   SW_SHOWNOACTIVE",
        "   SW_SHOWNORMAL",
        "Operation values:",
        "   open",
        "   print",
        "   explore",
        "WaitTime and WaitTimeFile mast be set in milliseconds.",
        RULE,
        " Пример файла  (VersAction.ini): ",
        " ",
        " [VERSSETUP] ",
        " VERSFOLDER = \\\\fileserver\\INSTALL\\ ",
        " LOCALFOLDER=c:\\Marvane\\ ",
        " NOTVERIFYFILEDATE=0",
        " Caption = Files versions  coordination...",
        " WaitTime = 100",
        " WaitTimeFile = 100",
        " [SYNCDIRS]",
        " SOURCEDIR=\\\\fileserver\\INSTALL\\DATA",
        " TARGETDIR=c:\\Marvane\\DATA",
        " [RUN]",
        " FileName = c:\\Marvane\\Marvanex.exe",
        " Parameters = c:\\mm.rar ",
        " Directory = c:\\Marvane\\",
        " ShowCmd = SW_SHOWNORMAL",
        " Operation = open",
        " [VERSFILES]",
        " Marvanex.exe",
        " *.dll",
        " [DELETEFILES]",
        " *[COMPUTERNAME]*.def",
        " *[COMPUTERNAME]*.log",
        "  ",
        " [VERSBYPASSWORD=123]",
        " 0*[COMPUTERNAME]*.def",
        " 1*[COMPUTERNAME]*.def",
        " 2*[COMPUTERNAME]*.def",
        " [VERSBYPASSWORD=456]",
        " 1*[COMPUTERNAME]*.def",
        " 2*[COMPUTERNAME]*.def",
        " " * 8,
        RULE,
        " Пример запуска с параметром в командной строке: ",
        f" c:\\Marvane\\{program} c:\\Marvane\\VersAction.ini ",
        " " * 8,
        " Пример запуска без параметров: ",
        f" c:\\Marvane\\{program}",
        " " * 8,
        RULE,
        " Запуск программы с такими параметрами выполнит следующие действия:",
        " Файлы Marvanex.exe и *.dll в папке c:\\Marvane\\ ",
        " будут заменены новыми версиями из каталога \\\\fileserver\\INSTALL\\",
        " Если Marvanex.exe и *.dll в каталое c:\\Marvane\\ отсутствуют ",
        " тогда они будут созданы. После копирования будет запущена программа Marvanex.exe ",
    ]


# The lines that the replacements change, written out once more, so that a slip in the table
# above cannot hide a fault in them. Linux programs have no extension: "KestrovaVers" keeps its
# whole name, and "upd" stands where "KestrovaVers" stood, before ".exe" too.
REPLACED = {
    "KestrovaVers": {
        12: " Структура KestrovaVers.ini ini файла: ",
        17: " Пример of KestrovaVers.ini ini-file: ",
        19: r" ACTIONSFILE = c:\Marvane\VersAction.ini ",
        66: r" LOCALFOLDER=c:\Marvane\ ",
        75: r" FileName = c:\Marvane\Marvanex.exe",
        77: " Directory = c:\\Marvane\\",
        97: r" c:\Marvane\KestrovaVers c:\Marvane\VersAction.ini ",
        100: r" c:\Marvane\KestrovaVers",
        104: r" Файлы Marvanex.exe и *.dll в папке c:\Marvane\ ",
    },
    "upd": {
        12: " Структура upd.ini ini файла: ",
        17: " Пример of upd.ini ini-file: ",
        97: r" c:\Marvane\upd.exe c:\Marvane\VersAction.ini ",
        100: r" c:\Marvane\upd.exe",
    },
}
TEXT = {
    "KestrovaVers": help_text("KestrovaVers.ini", "KestrovaVers"),
    "upd": help_text("upd.ini", "upd.exe"),
}


def open_help(run):
    window = run.window(f"^{TITLE}$")
    assert window, f"no help window; output:\n{run.output()}"
    assert run.kv.x.window_name(window) == TITLE
    return window


def check_dialog(kv, window):
    """A framed, centred dialog of the view's size that offers no minimise, maximise or resize,
    with both scroll bars inside it."""
    # The frame arrives with the window manager; the centring must have used it.
    geometry = wait_until(lambda: (g := kv.x.geometry(window)) and g.frame[2] > 0 and g, 5)
    assert geometry, f"the help window has no caption bar: {kv.x.geometry(window)}"
    assert (geometry.width, geometry.height) == VIEW
    assert geometry.centred_on(SCREEN_WIDTH, SCREEN_HEIGHT), geometry

    motif = kv.x.prop(window, "_MOTIF_WM_HINTS")
    assert motif, "no _MOTIF_WM_HINTS"
    flags, functions, decorations = (int(v, 16) for v in motif.split(",")[:3])
    assert flags & MWM_HINTS_FUNCTIONS and not functions & MWM_FUNC_ALL, motif
    assert functions & MWM_FUNC_CLOSE, motif
    assert not functions & (MWM_FUNC_MINIMIZE | MWM_FUNC_MAXIMIZE), motif
    assert flags & MWM_HINTS_DECORATIONS and not decorations & MWM_DECOR_ALL, motif
    assert decorations & MWM_DECOR_TITLE and decorations & MWM_DECOR_MENU, motif
    assert not decorations & (MWM_DECOR_MINIMIZE | MWM_DECOR_MAXIMIZE), motif
    hints = kv.x.size_hints(window)
    assert hints.get("minimum") == hints.get("maximum") == VIEW, hints
    # What the window manager makes of the hints.
    allowed = wait_until(lambda: kv.x.prop(window, "_NET_WM_ALLOWED_ACTIONS"), 2) or ""
    assert "_NET_WM_ACTION_CLOSE" in allowed, allowed
    for action in ("RESIZE", "MAXIMIZE_HORZ", "MAXIMIZE_VERT"):
        assert f"_NET_WM_ACTION_{action}" not in allowed, allowed

    check_scroll_bars(kv, geometry)


def check_scroll_bars(kv, g):
    """Both bars lie inside the client area: a strip along its right and one along its bottom
    edge are bar, not the text's background (which the longest line never reaches)."""
    blank = kv.x.pixels(g.x + g.width - 120, g.y + 4, 40, 8)  # right of the first line
    if blank is None:
        pytest.skip("needs python3-xlib to read the screen")
    flat = [p for row in blank for p in row]
    background = max(set(flat), key=flat.count)
    column = [row[0] for row in kv.x.pixels(g.x + g.width - 9, g.y + 24, 1, g.height - 64)]
    row = kv.x.pixels(g.x + 24, g.y + g.height - 9, g.width - 64, 1)[0]
    for name, strip in (("vertical", column), ("horizontal", row)):
        share = strip.count(background) / len(strip)
        assert share < 0.1, f"no {name} scroll bar: {share:.0%} of its strip is text background"


def close_ends_with_0(kv, run, window):
    assert run.running(), "the help screen must stay until it is closed"
    kv.x.close(window)
    assert run.wait(10) == 0, run.output()


def copy(kv, *keys, before=None):
    """The clipboard after typing the keys, once it differs from `before`."""
    kv.x.keys(*keys)
    text = wait_until(lambda: (t := kv.x.clipboard()) is not None and t != before and t, 5)
    assert text, f"nothing was copied by {keys}"
    return text


def check_text(kv, window, name):
    # The caret stands after the first character and the view has the keys: Shift+End selects
    # the rest of the first line. Typed before any click, which would move the caret.
    kv.x.press(window, "shift+End")
    first = copy(kv, "ctrl+c")
    assert first == TEXT[name][0][1:]

    g = kv.x.geometry(window)
    assert kv.x.click(window, g.width // 2, g.height // 2)
    lines = copy(kv, "ctrl+a", "ctrl+c", before=first).split("\n")
    for number, line in REPLACED[name].items():
        assert lines[number - 1] == line, f"line {number}"
    assert len(lines) == 107
    for number, (shown, expected) in enumerate(zip(lines, TEXT[name]), 1):
        assert shown == expected, f"line {number}"


@pytest.mark.parametrize("args", [
    ["/?"], ["\\?"], ["?"], ["/h"], ["-H"], ["\\help"], ["/HELP"], ["-help"], ["-h", "further"],
], ids=" ".join)
def test_help_switch_opens_the_dialog_until_closed(kv, args):
    run = kv.start(*args)
    window = open_help(run)
    check_dialog(kv, window)
    close_ends_with_0(kv, run, window)


def test_help_text_is_copied_out_as_shown(kv):
    run = kv.start("/?")
    window = open_help(run)
    check_text(kv, window, "KestrovaVers")
    close_ends_with_0(kv, run, window)


def test_start_without_argument_or_settings_file_shows_help(kv):
    # A program called upd with no upd.ini beside it; its name goes into the text.
    folder = kv.tmp / "app"
    folder.mkdir()
    program = folder / "upd"
    program.symlink_to(kv.exe)
    run = kv.start(exe=program)
    window = open_help(run)
    check_dialog(kv, window)
    check_text(kv, window, "upd")
    close_ends_with_0(kv, run, window)


def test_window_manager_neither_maximises_nor_resizes_it(kv):
    run = kv.start("/h")
    window = open_help(run)
    before = wait_until(lambda: (g := kv.x.geometry(window)) and g.frame[2] > 0 and g, 5)
    assert before
    kv.x.wmctrl("-i", "-r", hex(window), "-b", "add,maximized_vert,maximized_horz")
    kv.x.wmctrl("-i", "-r", hex(window), "-e", f"0,-1,-1,{VIEW[0] + 100},{VIEW[1] + 100}")
    # Give the window manager time to act, had it wanted to.
    wait_until(lambda: (kv.x.geometry(window).width, kv.x.geometry(window).height) != VIEW, 1)
    after = kv.x.geometry(window)
    assert (after.width, after.height) == VIEW, after
    assert "MAXIMIZED" not in (kv.x.prop(window, "_NET_WM_STATE") or "")
    close_ends_with_0(kv, run, window)
