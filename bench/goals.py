"""The benchmarks' goals, each checked from rows of one run: the lines of a record's table
"| Goal | Measured | Goal | |"."""

from measurements import grouped


def goal_line(name, value, sense, goal, shown=None):
    """One goal's line; `sense` is ">=" or "<="; the measured value is shown as `shown`, or with
    two decimals."""
    met = value >= goal if sense == ">=" else value <= goal
    return "| %s | %s | %s %s | %s |" % (name, "%.2f" % value if shown is None else shown, sense, goal,
                                        "met" if met else "not met")


def run_goals(rows, idle_kib, startup):
    """bench/run.sh's goals, from its rows (ours first in each operation), the idle process's peak
    memory in KiB and startup.py's output (its JSON object)."""
    operations = grouped(rows, "operation")

    def time(operation, index):
        return float(operations[operation][index]["median"])

    checks = [
        ("Click path, examination of the current release: openssl's time ÷ ours", time("click-examine", 1) / time("click-examine", 0), ">=", 1.8),
        ("Click path, update of 200 × 512 KiB with 1,800 present: our time ÷ the tools'", time("click-update", 0) / time("click-update", 1), "<=", 1.15),
        ("Click path, first installation: our time ÷ the tools in sequence", time("click-install", 0) / time("click-install", 1), "<=", 1.3),
        ("One large file: our time ÷ openssl's", time("verify", 0) / time("verify", 1), "<=", 1.05),
        ("Bootstrap's peak memory above idle, MiB", (int(operations["bootstrap"][0]["rss"]) - idle_kib) / 1024, "<=", 32),
        ("Exec to the first command, s", startup["first_command_s"], "<=", 0.8),
        ("Exec to the first request: the launcher's ÷ the engine floor's", startup["first_request_floor_ratio"], "<=", 1.10),
        ("Window's process tree PSS: the launcher's ÷ the engine floor's", startup["pss_floor_ratio"], "<=", 1.10),
    ]
    return [goal_line(*check) for check in checks]


def delta_goals(rows, sizes):
    """bench/delta.sh's goals, from its rows and the sizes in bytes of A's and B's new file
    (`sizes`: "a" and "b")."""
    cases = {case: [{"time": float(row["median"]), "rss": int(row["rss"]), "sent": int(row["sent"])}
                    for row in group]
             for case, group in grouped(rows, "case").items()}

    def one(case):
        return cases[case][0]

    lines = []
    a, b = one("a-block"), one("b-block")
    share = 100 * a["sent"] / sizes["a"]
    lines.append(goal_line("A: bytes sent ÷ the file, %", share, "<=", 3))
    ratio = a["time"] / one("a-whole")["time"]
    lines.append(goal_line("A: our time ÷ today's whole-file update's", ratio, "<=", 0.2, "%.3f" % ratio))
    share = 100 * b["sent"] / sizes["b"]
    lines.append(goal_line("B: bytes sent ÷ the file, %", share, "<=", 2))
    for case in "ab":
        ours, theirs = one(case + "-block"), one(case + "-zsync")
        ratio = ours["sent"] / theirs["sent"]
        lines.append(goal_line("%s: our bytes sent ÷ zsync's" % case.upper(), ratio, "<=", 1,
                               "%.3f (%s ÷ %s)" % (ratio, "{:,}".format(ours["sent"]), "{:,}".format(theirs["sent"]))))
        ratio = ours["time"] / theirs["time"]
        lines.append(goal_line("%s: our time ÷ zsync's" % case.upper(), ratio, "<=", 1,
                               "%.3f (%.3f s ÷ %.3f s)" % (ratio, ours["time"], theirs["time"])))
    ours, peer = cases["index"][:2]
    ratio = ours["time"] / peer["time"]
    lines.append(goal_line("Publisher's index cost: its time ÷ sha256sum's", ratio, "<=", 1.5,
                           "%.2f (%.3f s ÷ %.3f s)" % (ratio, ours["time"], peer["time"])))
    used, idle = cases["memory"]
    above = (used["rss"] - idle["rss"]) / 1024
    lines.append(goal_line("Peak memory of a 1 % block update above the same update with nothing to do, MiB", above,
                           "<=", 32, "%.1f (%.1f − %.1f)" % (above, used["rss"] / 1024, idle["rss"] / 1024)))
    return lines
