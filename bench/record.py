"""The sections of a benchmark record (docs/benchmarks.md): bench/run.sh writes the record and
carries over the sections it does not write, bench/delta.sh, bench/hosting.sh and
bench/real_releases.sh replace their own."""

import os

# Written by bench/delta.sh; bench/run.sh keeps it as it is.
BLOCKS = "## Block-level updates"
# Written by bench/hosting.sh; bench/run.sh keeps it too, after the one above.
HOSTING = "## Hosting"
# Written by bench/real_releases.sh; bench/run.sh keeps it too, after the two above.
REAL_RELEASES = "## Updates on real releases"
# Written by hand from the profiles; always last.
NOTES = "## Notes from the profiles"


def read_lines(path, missing=""):
    """The record's lines with their ends; those of `missing` when there is no record yet."""
    try:
        with open(path, encoding="utf-8") as source:
            text = source.read()
    except FileNotFoundError:
        text = missing
    return text.splitlines(keepends=True)


def heading_at(lines, heading):
    return next((i for i, line in enumerate(lines) if line.rstrip("\n") == heading), None)


def section_end(lines, start):
    """Where the section that starts at `start` ends: the next section, or the end."""
    return next((i for i in range(start + 1, len(lines)) if lines[i].startswith("## ")), len(lines))


def section(path, heading, to_the_end=False):
    """The text of the record's section `heading`, up to the next section (or, `to_the_end`, up to
    the end of the record); "" when the record or the section is missing."""
    lines = read_lines(path)
    start = heading_at(lines, heading)
    if start is None:
        return ""
    return "".join(lines[start:len(lines) if to_the_end else section_end(lines, start)])


def put_section(path, heading, text):
    """Writes the section `text` (its first line `heading`) into the record at `path`: in place
    of the section of that heading, or before the notes, or at the end; a record that is missing
    is started with its title."""
    text = text.rstrip("\n") + "\n"
    lines = read_lines(path, "# Benchmarks\n")
    start = heading_at(lines, heading)
    if start is not None:
        end = section_end(lines, start)
        lines[start:end] = [text + ("\n" if end < len(lines) else "")]
    else:
        # Before the notes written by hand, which stay last.
        notes = heading_at(lines, NOTES)
        if notes is not None:
            lines[notes:notes] = [text + "\n"]
        else:
            if lines and not lines[-1].endswith("\n"):
                lines[-1] += "\n"
            lines.append(("\n" if lines and lines[-1].strip() else "") + text)
    with open(path + ".new", "w", encoding="utf-8") as out:
        out.write("".join(lines))
    os.replace(path + ".new", path)
