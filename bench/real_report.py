"""The tables of bench/real_releases.py's figures (its JSON's "inputs"), for its own output and the
record's section "Updates on real releases"."""


def thousands(value):
    return "{:,}".format(value)


def mb(value):
    return "%.2f MB" % (value / 1e6)


def changed_bytes(references):
    return sum(entry["bytes"] for entry in references["changed"])


def figure_sums(references):
    return (sum(entry["zstd_whole"] for entry in references["changed"]),
            sum(entry["zstd_patch"] for entry in references["changed"]))


def figures_table(results):
    """Per input: the changed files, the launcher's bytes and the public tools' figures, and the
    sums of all inputs."""
    lines = ["| Input | Files changed | New size (changed files) | Launcher bytes sent | zstd -19 --long, whole | zstd --patch-from | rsync literal data | Launcher ÷ patch |",
             "|---|---:|---:|---:|---:|---:|---:|---:|"]
    totals = [0, 0, 0, 0, 0]
    for result in results:
        references = result["references"]
        whole, patch = figure_sums(references)
        figures = [changed_bytes(references), result["launcher"]["sent"], whole, patch,
                   references["rsync_literal"]]
        totals = [total + figure for total, figure in zip(totals, figures)]
        lines.append("| %s | %d of %d | %s | %s | %s | %s | %s | %.2f |" % (
            result["name"], len(references["changed"]), references["files"],
            *(thousands(figure) for figure in figures), figures[1] / patch))
    if len(results) > 1:
        lines.append("| all | | %s | %s | %s | %s | %s | %.2f |" % (
            *(thousands(total) for total in totals), totals[1] / totals[3]))
    return lines


def inputs_table(results):
    lines = ["| Input | What | Package | Release 1 → release 2 | From | Download bytes | Client tree bytes |",
             "|---|---|---|---|---|---:|---:|"]
    for result in results:
        first, second = result["releases"]
        origins = first["origin"] if first["origin"] == second["origin"] else "%s → %s" % (
            first["origin"], second["origin"])
        lines.append("| %s | %s | `%s` | %s → %s | %s | %s → %s | %s → %s |" % (
            result["name"], result["kind"], result["package"], first["version"], second["version"],
            origins, thousands(first["bytes"]), thousands(second["bytes"]),
            thousands(first["tree_bytes"]), thousands(second["tree_bytes"])))
    return lines


def downloads_list(results):
    """Each download's file name and SHA-256, as the cache recorded them."""
    return ["- `%s`: SHA-256 `%s`" % (release["file"], release["sha256"])
            for result in results for release in result["releases"]]


def statuses(requests):
    """The answers of logged requests by status: "5 × 200, 7 × 206"."""
    counted = {}
    for line in requests:
        status = line.split()[2]
        counted[status] = counted.get(status, 0) + 1
    return ", ".join("%d × %s" % (count, status) for status, count in sorted(counted.items()))


def timings_table(results):
    """The publisher's and the self-test's wall-clock seconds, and the update's requests."""
    lines = ["| Input | Publish 1, s | Install (self-test), s | Publish 2, s | Update (self-test), s | Update's requests (answers) | Largest changed file |",
             "|---|---:|---:|---:|---:|---|---|"]
    for result in results:
        launcher = result["launcher"]
        requests = launcher["update_requests"]
        largest = max(result["references"]["changed"], key=lambda entry: entry["bytes"], default=None)
        shown = "`%s`, %s" % (largest["path"], mb(largest["bytes"])) if largest else ""
        lines.append("| %s | %.2f | %.2f | %.2f | %.2f | %d (%s) | %s |" % (
            result["name"], launcher["publish_s"][0], launcher["install_s"], launcher["publish_s"][1],
            launcher["update_s"], len(requests), statuses(requests), shown))
    return lines
