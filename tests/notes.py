"""Notes that tests leave for a section of pytest's summary: what a fault or a share did."""

import pytest


def plugin(title):
    """A `note` fixture (note(text) files a line under the test's name) and the summary hook
    that prints the lines under `title`; a conftest binds both to its own names."""
    notes = []

    @pytest.fixture
    def note(request):
        def add(text):
            notes.append((request.node.name, text))

        return add

    def summary(terminalreporter):
        if not notes:
            return
        terminalreporter.section(title)
        for name, text in notes:
            terminalreporter.write_line(f"{name}: {text}")

    return note, summary, notes
