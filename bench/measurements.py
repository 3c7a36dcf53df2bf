"""The figures a benchmark run records: the drivers' results files, one row a measurement,
tab-separated (bench/run.sh's RUN_FIELDS, bench/delta.sh's DELTA_FIELDS), and click_path.py's
figures of a case as a row of run.sh's."""

# Seconds and KiB: median, min and max of the timed runs; rss of one more run.
RUN_FIELDS = ("operation", "program", "bytes", "median", "min", "max", "rss")
# The same, then nginx's count of one more run: requests, body bytes and bytes sent in all.
DELTA_FIELDS = ("case", "program", "median", "min", "max", "rss", "requests", "body", "sent")

CLICK_PROGRAM = "velmor-launcher, click to the client's start"


def read_rows(path, fields):
    """The rows of a results file, each a dict of `fields` to its texts, in the file's order."""
    rows = []
    with open(path) as source:
        for line in source:
            values = line.rstrip("\n").split("\t")
            if len(values) != len(fields):
                raise ValueError(f"{path}: {len(values)} fields where {len(fields)} belong: {line!r}")
            rows.append(dict(zip(fields, values)))
    return rows


def grouped(rows, field):
    """The rows by their value of `field`, each group in the rows' order."""
    groups = {}
    for row in rows:
        groups.setdefault(row[field], []).append(row)
    return groups


def click_row(click, case, operation, size):
    """The launcher's figures of one case of click_path.py's output (`click`, its JSON object) as
    the fields of a row of RUN_FIELDS."""
    figures = click[case]
    return (operation, CLICK_PROGRAM, size, figures["median_s"], figures["min_s"], figures["max_s"],
            figures["peak_rss_kib"])
