#!/usr/bin/env python3
"""The Python that bench/run.sh, bench/delta.sh, bench/hosting.sh and bench/real_releases.sh run
(bench_py in bench/common.sh):

    bench/commands.py COMMAND ARGUMENT...

Each command prints what the driver reads into a variable or writes into its record; the work
is done by the modules it names. Files are the drivers' own: a release folder (releases.py), a
results file (measurements.py), click_path.py's or startup.py's output (JSON), the record.
"""

import json
import sys

import goals
import hosting
import inputs
import measurements
import real_report
import record
import releases
import report


def read_json(path):
    with open(path) as source:
        return json.load(source)


def print_lines(lines):
    for line in lines:
        print(line)


# bench/run.sh

def release_figures(release):
    """RELEASE: its bytes in all, its files, its smallest and largest data file's MiB."""
    total, files, smallest, largest = releases.figures(releases.manifest_files(release))
    print(total, files, "%.2f" % smallest, "%.2f" % largest)


def curl_config(release, base, target, *earlier):
    """RELEASE BASE_URL TARGET [EARLIER_RELEASE]: one curl config for the release's files (only
    those that differ from EARLIER_RELEASE's)."""
    print_lines(releases.curl_config(release, base, target, *earlier))


def click_changed_bytes(click):
    """CLICK_JSON: the bytes the click path's update changes."""
    print(read_json(click)["update"]["changed_bytes"])


def click_row(click, case, operation, size):
    """CLICK_JSON CASE OPERATION BYTES: the launcher's figures of one case, as a row of results."""
    print("\t".join(str(field) for field in measurements.click_row(read_json(click), case, operation, size)))


def run_table(results):
    """RESULTS: the table of bench/run.sh's record."""
    print_lines(report.results_table(measurements.read_rows(results, measurements.RUN_FIELDS)))


def run_ratios(results):
    """RESULTS: each comparison in words."""
    print_lines(report.ratios(measurements.read_rows(results, measurements.RUN_FIELDS)))


def run_goals(results, idle_kib, startup):
    """RESULTS IDLE_KIB STARTUP_JSON: the goals' lines."""
    print_lines(goals.run_goals(measurements.read_rows(results, measurements.RUN_FIELDS), int(idle_kib),
                                read_json(startup)))


def startup_table(startup):
    """STARTUP_JSON: the start-up and memory table."""
    print_lines(report.startup_table(read_json(startup)))


def record_section(path, name):
    """RECORD blocks|notes: the section the record's next version carries over as it is (the
    notes up to the end); "blocks" is the section of bench/delta.sh, then bench/hosting.sh's and
    bench/real_releases.sh's."""
    if name == "blocks":
        kept = [record.section(path, heading).rstrip("\n")
                for heading in (record.BLOCKS, record.HOSTING, record.REAL_RELEASES)]
        text = "\n\n".join(section for section in kept if section)
        print(text + "\n" if text else "", end="")
        return
    heading, to_the_end = {"notes": (record.NOTES, True)}[name]
    print(record.section(path, heading, to_the_end), end="")


# bench/delta.sh

def change_blocks(path, key, count, block):
    """FILE KEY COUNT BLOCK, new bytes on standard input: changes COUNT blocks, prints how many."""
    print(inputs.change_blocks(path, key, int(count), int(block), sys.stdin.buffer))


def drop_block_indices(manifest):
    """MANIFEST: rewrites it without "block_indices"."""
    inputs.drop_block_indices(manifest)


def delta_table(results, a_bytes, b_bytes):
    """RESULTS A_BYTES B_BYTES: the table of the section."""
    rows = measurements.read_rows(results, measurements.DELTA_FIELDS)
    print_lines(report.delta_table(rows, {"A": int(a_bytes), "B": int(b_bytes)}))


def delta_goals(results, a_bytes, b_bytes):
    """RESULTS A_BYTES B_BYTES: the goals' lines."""
    rows = measurements.read_rows(results, measurements.DELTA_FIELDS)
    print_lines(goals.delta_goals(rows, {"a": int(a_bytes), "b": int(b_bytes)}))


def put_blocks_section(path, section):
    """RECORD SECTION_FILE: the section "Block-level updates" into the record, in place of the one
    it has."""
    with open(section, encoding="utf-8") as source:
        record.put_section(path, record.BLOCKS, source.read())


# bench/hosting.sh

def piece_uri(release, path):
    """RELEASE PATH: the URI a launcher fetches the listed file PATH of RELEASE from."""
    print(hosting.piece_uri(release, path))


def row_traffic(log, first, file_uri):
    """TRAFFIC_LOG FIRST_LINE FILE_URI: one row's requests, body bytes, bytes sent, answers by
    status and the bytes of FILE_URI's answers other than 206, tab-separated."""
    print("\t".join(str(field) for field in hosting.row_traffic(log, int(first), file_uri)))


def traffic_kinds(log, first, out):
    """TRAFFIC_LOG FIRST_LINE OUT_JSON: the log's traffic from that line on by kind of piece,
    written to OUT_JSON and printed in words."""
    kinds = hosting.traffic_by_kind(log, int(first))
    with open(out, "w") as target:
        json.dump(kinds, target, indent=1, sort_keys=True)
    print(hosting.kinds_text(kinds))


def crowd_verdict(runs, out, *references):
    """RUNS_FILE OUT_JSON NAME=CLIENT_TREE...: the verdict on every run of a case side by side,
    written to OUT_JSON and printed in words."""
    summary = hosting.crowd(runs, references)
    with open(out, "w") as target:
        json.dump(summary, target, indent=1, sort_keys=True)
    installed = ", ".join("%s %d" % item for item in summary["installed"].items())
    print("%d runs: %d failed, %d with a mixed tree; installed: %s; %s" % (
        summary["runs"], summary["failed"], summary["mixed"], installed, hosting.seconds_text(summary["seconds"])))
    for problem in summary["problems"]:
        print("  " + problem)


def crowd_figure(verdict, field):
    """VERDICT_JSON failed|mixed|runs|seconds|installed:NAME: one figure of a case's verdict."""
    summary = read_json(verdict)
    if field == "seconds":
        print(hosting.seconds_text(summary["seconds"]))
    elif field.startswith("installed:"):
        print(summary["installed"][field.split(":", 1)[1]])
    else:
        print(summary[field])


def kinds_figure(kinds, kind, field):
    """KINDS_JSON KIND requests|body|sent: one figure of traffic_kinds's file (0 when none)."""
    print(read_json(kinds).get(kind, {}).get(field, 0))


def hosting_rows_table(rows, size):
    """ROWS SIZE: the table of the 100 Mbit/s rows."""
    print_lines(hosting.rows_table(hosting.read_rows(rows), int(size)))


def hosting_rows_goals(rows, size, sent, block_s, whole_s):
    """ROWS SIZE RECORDED_SENT RECORDED_BLOCK_S RECORDED_WHOLE_S: the rows' goals' lines."""
    print_lines(hosting.rows_goals(hosting.read_rows(rows), int(size), int(sent), float(block_s), float(whole_s)))


def crowd_table(cases):
    """CASES_FILE: the table of the cases side by side (LABEL, VERDICT_JSON, ORIGIN_KINDS_JSON a
    line)."""
    with open(cases) as source:
        print_lines(hosting.crowd_table(source.readlines()))


def count_goal(name, value):
    """NAME VALUE: a goal of none (VALUE <= 0)."""
    print(hosting.count_goal(name, int(value)))


def hosting_notes(path):
    """RECORD: the notes written by hand at the end of its section "Hosting", carried over."""
    print(hosting.hand_notes(path), end="")


def put_hosting_section(path, section):
    """RECORD SECTION_FILE: the section "Hosting" into the record, in place of the one it has."""
    with open(section, encoding="utf-8") as source:
        record.put_section(path, record.HOSTING, source.read())


# bench/real_releases.sh

def real_releases_table(figures, name):
    """FIGURES_JSON figures|inputs|downloads|timings: one table (or list) of the section."""
    tables = {"figures": real_report.figures_table, "inputs": real_report.inputs_table,
              "downloads": real_report.downloads_list, "timings": real_report.timings_table}
    print_lines(tables[name](read_json(figures)["inputs"]))


def real_releases_notes(path):
    """RECORD: the notes written by hand at the end of its section "Updates on real releases"."""
    print(hosting.hand_notes(path, record.REAL_RELEASES), end="")


def put_real_releases_section(path, section):
    """RECORD SECTION_FILE: the section "Updates on real releases" into the record, in place of
    the one it has."""
    with open(section, encoding="utf-8") as source:
        record.put_section(path, record.REAL_RELEASES, source.read())


COMMANDS = {
    "release-figures": release_figures,
    "curl-config": curl_config,
    "click-changed-bytes": click_changed_bytes,
    "click-row": click_row,
    "run-table": run_table,
    "run-ratios": run_ratios,
    "run-goals": run_goals,
    "startup-table": startup_table,
    "record-section": record_section,
    "change-blocks": change_blocks,
    "drop-block-indices": drop_block_indices,
    "delta-table": delta_table,
    "delta-goals": delta_goals,
    "put-blocks-section": put_blocks_section,
    "piece-uri": piece_uri,
    "row-traffic": row_traffic,
    "traffic-kinds": traffic_kinds,
    "crowd-verdict": crowd_verdict,
    "crowd-figure": crowd_figure,
    "kinds-figure": kinds_figure,
    "hosting-rows-table": hosting_rows_table,
    "hosting-rows-goals": hosting_rows_goals,
    "crowd-table": crowd_table,
    "count-goal": count_goal,
    "hosting-notes": hosting_notes,
    "put-hosting-section": put_hosting_section,
    "real-releases-table": real_releases_table,
    "real-releases-notes": real_releases_notes,
    "put-real-releases-section": put_real_releases_section,
}


def main():
    if len(sys.argv) < 2 or sys.argv[1] not in COMMANDS:
        print(__doc__.strip(), file=sys.stderr)
        for name, command in COMMANDS.items():
            print(f"  {name} {command.__doc__}", file=sys.stderr)
        sys.exit(2)
    COMMANDS[sys.argv[1]](*sys.argv[2:])


if __name__ == "__main__":
    main()
