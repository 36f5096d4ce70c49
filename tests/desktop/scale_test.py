"""The progress window at twice the size: the whole layout scales, and no text is cut."""

import subprocess

from conftest import stable_capture, wait_file, wait_window, window_geometry, write_action_file

# Client coordinates at 96 dpi: the status line above y 34, the bar 377 x 21 at (10, 34).
BAR = (10, 34, 387, 55)


def run_and_measure(exe, xserver, tmp_path, scale):
    folder = tmp_path / f"scale{scale}"
    action, started = write_action_file(folder, ["readme-with-a-longer-name.txt"], wait=3000)
    env = dict(xserver.env, QT_SCALE_FACTOR=str(scale))
    proc = subprocess.Popen([str(exe), str(action)], env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True)
    try:
        wid = wait_window(env)
        _, _, width, height = window_geometry(env, wid)
        # During the wait before the start: the last entry's text, the bar full at 100 %.
        image = stable_capture(env, wid)
        assert proc.wait(30) == 0, proc.stdout.read()
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    assert wait_file(started)
    left, top, right, bottom = (v * scale for v in BAR)
    inset = 4 * scale
    label = image.ink_box(0, 0, image.width, top)
    bar_text = image.ink_box(left + inset, top + inset, right - inset, bottom - inset)
    return (width, height), label, bar_text


def size(box):
    return box[2] - box[0], box[3] - box[1]


def test_double_scale_doubles_the_window_and_cuts_no_text(exe, xserver, tmp_path):
    normal, label1, bar1 = run_and_measure(exe, xserver, tmp_path, 1)
    double, label2, bar2 = run_and_measure(exe, xserver, tmp_path, 2)
    assert normal == (395, 74)
    assert double == (790, 148)
    assert label1 and bar1 and label2 and bar2, (label1, bar1, label2, bar2)
    # The text starts where it should, and its drawn extent doubles with the scale: a label
    # or bar sized for the unscaled text would cut it to about half.
    assert 7 <= label1[0] <= 10 and 14 <= label2[0] <= 20, (label1, label2)
    for one, two in ((label1, label2), (bar1, bar2)):
        (w1, h1), (w2, h2) = size(one), size(two)
        assert 1.8 <= w2 / w1 <= 2.25, (one, two)
        assert 1.6 <= h2 / h1 <= 2.4, (one, two)
    # The status line stays inside the window at both scales.
    assert label2[2] < 790 and label2[3] <= 68
