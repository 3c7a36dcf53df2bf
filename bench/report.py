"""The tables of a benchmark record (docs/benchmarks.md), each as its lines."""

import statistics


def results_table(rows):
    """bench/run.sh's results: the first row of each operation is the launcher's own; the others
    are compared with it."""
    lines = ["| Operation | Program | Median s | Min–max s | MiB/s | Peak RSS MiB | Our time ÷ its time |",
             "|---|---|---:|---:|---:|---:|---:|"]
    operation = ours = None
    for row in rows:
        median = float(row["median"])
        if row["operation"] != operation:
            operation, ours, ratio = row["operation"], median, "(ours)"
        else:
            ratio = "%.2f" % (ours / median)
        lines.append("| %s | %s | %.3f | %.3f–%.3f | %.0f | %.1f | %s |" % (
            row["operation"], row["program"], median, float(row["min"]), float(row["max"]),
            float(row["bytes"]) / 1048576 / median, float(row["rss"]) / 1024, ratio))
    return lines


def ratios(rows):
    """bench/run.sh's results in words: the launcher's time over each other program's."""
    lines = []
    operation = None
    for row in rows:
        if row["operation"] != operation:
            operation, ours, name = row["operation"], float(row["median"]), row["program"]
            continue
        lines.append("- %s: %s takes %.2f× the time of %s." % (operation, name, ours / float(row["median"]),
                                                               row["program"]))
    return lines


def startup_table(data):
    """startup.py's figures (`data`, its JSON object): each program's time to the first request
    and its process tree's memory, in all and by process."""
    def median_parts(runs):
        names = sorted({name for run in runs for name in run["pss_by_process_mib"]})
        return ", ".join("%s %.1f" % (name, statistics.median(run["pss_by_process_mib"].get(name, 0) for run in runs))
                         for name in names)

    lines = ["| Program | Exec to the first request, s (min–max) | PSS of the process tree, MiB (median) | By process, MiB (median) |",
             "|---|---:|---:|---|"]
    low, high = data["first_command_range_s"]
    lines.append("| velmor-launcher | %.3f (%.3f–%.3f) | %.1f | %s |" % (
        data["first_command_s"], low, high, data["launcher_pss_mib"], median_parts(data["launcher_runs"])))
    low, high = data["floor_first_request_range_s"]
    lines.append("| engine floor | %.3f (%.3f–%.3f) | %.1f | %s |" % (
        data["floor_first_request_s"], low, high, data["floor_pss_mib"], median_parts(data["floor_runs"])))
    lines.append("| chromium --app (second reference: %.2f× its PSS) | | %.1f | %s |" % (
        data["pss_ratio"], data["chromium_pss_mib"], median_parts(data["chromium_runs"])))
    return lines


# bench/delta.sh's cases as its table names them.
DELTA_NAMES = {"a-block": "A", "a-whole": "A", "a-zsync": "A", "b-block": "B", "b-whole": "B",
               "b-zsync": "B", "index": "index, 1 file", "memory": "memory"}


def delta_table(rows, sizes):
    """bench/delta.sh's results, with the server's count of each row's bytes and, for A and B,
    the bytes sent over the new file's size (`sizes`: "A" and "B" in bytes)."""
    lines = ["| Case | Program | Median s | Min–max s | Peak RSS MiB | Requests | Body bytes | Bytes sent | Sent ÷ file |",
             "|---|---|---:|---:|---:|---:|---:|---:|---:|"]
    for row in rows:
        name = DELTA_NAMES[row["case"]]
        share = "%.2f %%" % (100 * int(row["sent"]) / sizes[name]) if name in sizes else ""
        counted = ((row["requests"], "{:,}".format(int(row["body"])), "{:,}".format(int(row["sent"])))
                   if int(row["requests"]) else ("", "", ""))
        lines.append("| %s | %s | %.3f | %.3f–%.3f | %.1f | %s | %s | %s | %s |" % (
            name, row["program"], float(row["median"]), float(row["min"]), float(row["max"]),
            int(row["rss"]) / 1024, *counted, share))
    return lines
