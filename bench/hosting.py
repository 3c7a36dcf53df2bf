"""bench/hosting.sh's figures: where a release's pieces are served from, what the servers' logs
say each case cost, the verdict on every installation a run left, and the section's tables."""

import hashlib
import json
import os
import statistics

import record
from goals import goal_line
from releases import manifest

# The listed file the rows of bench/hosting.sh update, and its index.
BIG = "bin/data/big.dat"


def piece_uri(release, path):
    """Where a launcher fetches the listed file `path` of `release` (a published folder): its
    object when the manifest says "objects": "sha256", else its path under client/files."""
    listed = manifest(release)
    if listed.get("objects") == "sha256":
        return "/client/objects/" + listed["files"][path]["hash"]
    return "/client/files/" + path


def log_lines(log, first):
    """The lines of a traffic log (METHOD URI STATUS BODY_BYTES SENT_BYTES) from line `first`
    (1 for the first) on, each split into its fields."""
    with open(log) as source:
        for number, line in enumerate(source, 1):
            fields = line.split()
            if number >= first and len(fields) == 5:
                yield fields


def row_traffic(log, first, file_uri):
    """One row's count in the server's traffic log from line `first` on: requests, body bytes,
    bytes sent in all, the answers by status ("12 × 206, 1 × 200"), and the bytes sent for the
    file `file_uri` in answers other than 206 (a whole body the launcher hung up on, in a block
    update; the file itself, in a whole-file update)."""
    requests = body = sent = other = 0
    statuses = {}
    for method, uri, status, body_bytes, sent_bytes in log_lines(log, first):
        requests += 1
        body += int(body_bytes)
        sent += int(sent_bytes)
        statuses[status] = statuses.get(status, 0) + 1
        if uri == file_uri and status != "206":
            other += int(sent_bytes)
    shown = ", ".join("%d × %s" % (count, status) for status, count in sorted(statuses.items()))
    return requests, body, sent, shown, other


def kind_of(uri):
    """The kind of piece a URI asks for, wherever its release's folder stands."""
    at = uri.find("/client/")
    uri = uri[at:] if at >= 0 else uri
    if uri == "/client/manifest.json":
        return "manifest"
    if uri.startswith("/client/objects/"):
        return "objects"
    if uri.startswith(("/client/files/", "/client/blocks/")):
        return "paths"
    if uri.startswith("/client/"):
        return "records"
    return "other"


def traffic_by_kind(log, first):
    """What a server's traffic log shows from line `first` on, by kind of piece: the manifest,
    objects (files, package and indices by their SHA-256), paths (the same under client/files
    and client/blocks), records (the rest of client/: signature, launcher record, history) and
    other; each with its requests, body bytes, bytes sent and statuses."""
    kinds = {}
    for method, uri, status, body_bytes, sent_bytes in log_lines(log, first):
        kind = kinds.setdefault(kind_of(uri), {"requests": 0, "body": 0, "sent": 0, "statuses": {}})
        kind["requests"] += 1
        kind["body"] += int(body_bytes)
        kind["sent"] += int(sent_bytes)
        kind["statuses"][status] = kind["statuses"].get(status, 0) + 1
    return kinds


def file_digest(path):
    digest = hashlib.sha256()
    with open(path, "rb") as source:
        while True:
            piece = source.read(1 << 20)
            if not piece:
                return digest.hexdigest()
            digest.update(piece)


def tree_files(folder, ignored=("_launcher.lock",)):
    """Every regular file under `folder` (and anything else that is not a folder), as paths
    relative to it, but for the names `ignored` at its top."""
    found = set()
    for parent, folders, files in os.walk(folder):
        for name in files + [f for f in folders if os.path.islink(os.path.join(parent, f))]:
            relative = os.path.relpath(os.path.join(parent, name), folder)
            if relative not in ignored:
                found.add(relative)
    return found


def release_digests(client):
    """A client tree's files and their SHA-256."""
    return {path: file_digest(os.path.join(client, path)) for path in tree_files(client)}


def judge(references, dest):
    """The verdict on an installation `dest` against the releases `references` (name: the
    digests of its files, release_digests's): the name of the release it holds exactly, or
    "mixed" with what each file is. Exactly: the same paths, nothing more, each file its bytes."""
    held = {}
    for path in tree_files(dest):
        full = os.path.join(dest, path)
        held[path] = file_digest(full) if os.path.isfile(full) and not os.path.islink(full) else None
    for name, digests in references.items():
        if held == digests:
            return name, {}
    what = {}
    for path in sorted(set(held) | {p for digests in references.values() for p in digests}):
        if path not in held:
            what[path] = "missing"
            continue
        matches = [name for name, digests in references.items() if digests.get(path) == held[path]]
        what[path] = "/".join(matches) if matches else "none"
    return "mixed", what


def crowd(runs_file, references):
    """A case of launchers side by side, from its runs file (a line a run: NAME STATUS SECONDS
    DEST, SECONDS "-" for a run that printed no result) and the releases a run may hold (NAME=
    CLIENT_TREE each): how many ran, failed (an exit status other than 0, or a tree that is no
    release), held a mixed tree, and held each release; the seconds of the runs that measured."""
    digests = {}
    for reference in references:
        name, client = reference.split("=", 1)
        digests[name] = release_digests(client)
    summary = {"runs": 0, "failed": 0, "mixed": 0, "installed": {name: 0 for name in digests},
               "seconds": [], "problems": []}
    with open(runs_file) as source:
        for line in source:
            name, status, seconds, dest = line.rstrip("\n").split("\t")
            summary["runs"] += 1
            verdict, what = judge(digests, dest)
            if verdict == "mixed":
                summary["mixed"] += 1
                summary["problems"].append("%s: mixed %s" % (name, json.dumps(what, sort_keys=True)))
            else:
                summary["installed"][verdict] += 1
            if status != "0" or verdict == "mixed":
                summary["failed"] += 1
                if status != "0":
                    summary["problems"].append("%s: exit status %s" % (name, status))
            if seconds != "-":
                summary["seconds"].append(float(seconds))
    return summary


def seconds_text(seconds):
    if not seconds:
        return "no run measured"
    return "median %.2f s (%.2f–%.2f)" % (statistics.median(seconds), min(seconds), max(seconds))


def kinds_text(kinds, order=("manifest", "records", "objects", "paths", "other")):
    """A server's traffic by kind in words: "manifest 10 × 200, 6,490 bytes sent; objects ...", the
    kinds it had none of left out; "nothing" for none at all."""
    parts = []
    for kind in order:
        if kind not in kinds:
            continue
        figures = kinds[kind]
        statuses = ", ".join("%d × %s" % (count, status) for status, count in sorted(figures["statuses"].items()))
        parts.append("%s %s, %s bytes sent" % (kind, statuses, "{:,}".format(figures["sent"])))
    return "; ".join(parts) if parts else "nothing"


# The rows' cases: host and round trip, each with a block update and a whole-file one.
HOSTS = {"single": "nginx max_ranges 1", "plain": "nginx (several ranges in one answer)"}
ROW_FIELDS = ("host", "rtt", "kind", "median", "min", "max", "rss", "requests", "body", "sent",
              "statuses", "other")


def read_rows(path):
    rows = []
    with open(path) as source:
        for line in source:
            values = line.rstrip("\n").split("\t")
            rows.append(dict(zip(ROW_FIELDS, values)))
    return rows


def rows_table(rows, size):
    """The table of the 100 Mbit/s rows; `size` the new file's bytes."""
    lines = ["| Host | Round trip | Update | Median s | Min–max s | Peak RSS MiB | Requests (answers) | Body bytes | Bytes sent | Of which a 200 dropped | Sent ÷ file |",
             "|---|---:|---|---:|---:|---:|---|---:|---:|---:|---:|"]
    for row in rows:
        kind = "block index" if row["kind"] == "block" else "whole file (no index)"
        other = int(row["other"]) if row["kind"] == "block" else 0
        lines.append("| %s | %s ms | %s | %.3f | %.3f–%.3f | %.1f | %s (%s) | %s | %s | %s | %.2f %% |" % (
            HOSTS[row["host"]], row["rtt"], kind, float(row["median"]), float(row["min"]), float(row["max"]),
            int(row["rss"]) / 1024, row["requests"], row["statuses"], "{:,}".format(int(row["body"])),
            "{:,}".format(int(row["sent"])), "{:,}".format(other) if other else "",
            100 * int(row["sent"]) / size))
    return lines


def rows_goals(rows, size, recorded_sent, recorded_block_s, recorded_whole_s):
    """The goals of the 100 Mbit/s rows: bytes and time on the host without several ranges, and
    the plain host against the record of "Block-level updates" (A's block update: its bytes
    sent `recorded_sent`, its median `recorded_block_s` against the whole-file update's
    `recorded_whole_s`)."""
    cases = {(row["host"], row["rtt"], row["kind"]): row for row in rows}

    def sent(host, rtt):
        return int(cases[(host, rtt, "block")]["sent"])

    def ratio(host, rtt):
        return float(cases[(host, rtt, "block")]["median"]) / float(cases[(host, rtt, "whole")]["median"])

    def ratio_shown(host, rtt):
        return "%.3f (%.3f s ÷ %.3f s)" % (ratio(host, rtt), float(cases[(host, rtt, "block")]["median"]),
                                           float(cases[(host, rtt, "whole")]["median"]))

    rtts = sorted({row["rtt"] for row in rows}, key=float)
    low, high = rtts[0], rtts[-1]
    share = 100 * sent("single", low) / size
    lines = [
        goal_line("max_ranges 1, %s ms: bytes sent ÷ the file, %%" % low, share, "<=", 3,
                  "%.2f (%s ÷ %s)" % (share, "{:,}".format(sent("single", low)), "{:,}".format(size))),
        goal_line("max_ranges 1, %s ms: time ÷ the whole-file update's on the same link" % high,
                  ratio("single", high), "<=", 0.3, ratio_shown("single", high)),
    ]
    recorded_ratio = recorded_block_s / recorded_whole_s
    # The record's file: 256 MiB. Of the same file the bytes are compared, of another (--quick)
    # the share of the file.
    recorded_size = 256 << 20
    for rtt in (low, high):
        measured = sent("plain", rtt)
        if size == recorded_size:
            more = measured - recorded_sent
            lines.append("| plain nginx, %s ms: bytes sent, against the record's | %s (%s%s; %.2f %%) | <= %s (%.2f %%) | %s |" % (
                rtt, "{:,}".format(measured), "+" if more >= 0 else "−", "{:,}".format(abs(more)),
                100 * measured / size, "{:,}".format(recorded_sent), 100 * recorded_sent / recorded_size,
                "met" if measured <= recorded_sent else "not met"))
        else:
            share, recorded_share = 100 * measured / size, 100 * recorded_sent / recorded_size
            lines.append("| plain nginx, %s ms: bytes sent ÷ the file, %%, against the record's | %.4f | <= %.4f | %s |" % (
                rtt, share, recorded_share, "met" if share <= recorded_share else "not met"))
        met = "met" if ratio("plain", rtt) <= recorded_ratio else "not met"
        lines.append("| plain nginx, %s ms: time ÷ the whole-file update's on the same link, against the record's | %s | <= %.4f (%.3f s ÷ %.3f s) | %s |" % (
            rtt, ratio_shown("plain", rtt), recorded_ratio, recorded_block_s, recorded_whole_s, met))
    return lines


def count_goal(name, value, goal=0):
    return goal_line(name, value, "<=", goal, str(value))


def sent_text(kinds, kind):
    """One kind of a server's traffic in a table's cell: "10 × 200, 9,330 B", or "none"."""
    if kind not in kinds:
        return "none"
    figures = kinds[kind]
    statuses = ", ".join("%d × %s" % (count, status) for status, count in sorted(figures["statuses"].items()))
    return "%s; %s B" % (statuses, "{:,}".format(figures["sent"]))


def crowd_table(cases):
    """The table of the cases side by side; `cases` the lines of the driver's crowd file, each
    LABEL, VERDICT_JSON and ORIGIN_KINDS_JSON tab-separated."""
    lines = ["| Case | Launchers | Failed | Mixed trees | Installed | Update s, median (min–max) | Origin sent: manifest | objects | paths | other records |",
             "|---|---:|---:|---:|---|---|---|---|---|---|"]
    for line in cases:
        label, verdict_file, kinds_file = line.rstrip("\n").split("\t")
        with open(verdict_file) as source:
            verdict = json.load(source)
        with open(kinds_file) as source:
            kinds = json.load(source)
        installed = ", ".join("%s %d" % item for item in verdict["installed"].items())
        seconds = verdict["seconds"]
        timing = ("%.2f (%.2f–%.2f)" % (statistics.median(seconds), min(seconds), max(seconds))
                  if seconds else "")
        lines.append("| %s | %d | %d | %d | %s | %s | %s | %s | %s | %s |" % (
            label, verdict["runs"], verdict["failed"], verdict["mixed"], installed, timing,
            sent_text(kinds, "manifest"), sent_text(kinds, "objects"), sent_text(kinds, "paths"),
            sent_text(kinds, "records")))
    return lines


# Where the section's notes written by hand begin; bench/hosting.sh carries them over.
NOTES = "### Notes written by hand"


def hand_notes(path, heading="## Hosting"):
    """The notes written by hand at the end of the record's section `heading`, from their own
    heading to the section's end; "" when there are none."""
    import record
    text = record.section(path, heading)
    at = text.find("\n" + NOTES)
    return text[at + 1:].rstrip("\n") + "\n" if at >= 0 else ""
