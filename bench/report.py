#!/usr/bin/python3
"""Turns one run of ndvnqv_bench into the benchmark's page (docs/benchmark.md), its chart, and
the few rows of it that the README shows.

The chart is drawn from the run's JSON output (medians when the run had repetitions); the
tables are the ones the program printed at the end of its report, copied as they stand, the
README's rows as well.
"""
import argparse
import json
import os
import platform
import re
import subprocess
from collections import OrderedDict

import matplotlib

matplotlib.use("Agg")  # files only, no display
import matplotlib.pyplot as plt  # noqa: E402

BEGIN = "<!-- benchmark: begin (scripts/bench.sh --update-readme writes this part) -->"
END = "<!-- benchmark: end -->"
README_BEGIN = ("<!-- benchmark rows: begin "
                "(scripts/bench.sh --update-readme writes this part) -->")
README_END = "<!-- benchmark rows: end -->"
# The README's rows, (row, threads): a log shared by 1, 4, 8 and 32 threads until its file holds
# every record, the deferred caller, and spdlog's sync logger, which the ratios are over.
README_ROWS = (("NdvnQvDevTools/own log/immediate, end to end", 1),
               ("NdvnQvDevTools/own log/immediate, end to end", 4),
               ("NdvnQvDevTools/own log/immediate, end to end", 8),
               ("NdvnQvDevTools/own log/immediate, end to end", 32),
               ("NdvnQvDevTools/own log/deferred, caller", 1), ("spdlog/sync, end to end", 8))
TIMING_PREFIXES = ("clock/", "by hand/", "QVTimer", "WallClock/")
PEER_PACKAGES = ("libspdlog-dev", "libboost-log-dev", "libgoogle-glog-dev", "libbenchmark-dev")
UNIT_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def row_name(run_name):
    """The registered name, without the arguments Google Benchmark appends to it."""
    return re.sub(r"(/(iterations:\d+|real_time|manual_time|threads:\d+))+$", "", run_name)


def results(json_path):
    """{(row, threads): ns per message or call}, from medians when there are any."""
    with open(json_path, encoding="utf-8") as file:
        data = json.load(file)
    runs = data["benchmarks"]
    medians = [r for r in runs if r.get("aggregate_name") == "median"]
    chosen = medians or [r for r in runs if r.get("run_type") == "iteration"]
    values = OrderedDict()
    for run in chosen:
        if run.get("error_occurred") or "memory_B_per_msg" in run:
            continue
        per_iteration = run.get("msgs_per_iter", 1.0) or 1.0
        ns = run["real_time"] * UNIT_NS[run["time_unit"]] / per_iteration
        values[(row_name(run["run_name"]), int(run["threads"]))] = ns
    return data["context"], values


def draw(values, chart_path):
    log_rows = OrderedDict()
    timing_rows = OrderedDict()
    for (name, threads), ns in values.items():
        target = timing_rows if name.startswith(TIMING_PREFIXES) else log_rows
        target.setdefault(name, {})[threads] = ns

    figure, (logs, timing) = plt.subplots(
        2, 1, figsize=(11, 0.42 * (3 * len(log_rows) + len(timing_rows)) + 2.5),
        gridspec_kw={"height_ratios": [3 * len(log_rows), max(len(timing_rows), 1)]})
    thread_counts = sorted({t for by_threads in log_rows.values() for t in by_threads})
    height = 0.8 / max(len(thread_counts), 1)
    for index, threads in enumerate(thread_counts):
        positions = [row + index * height for row in range(len(log_rows))]
        widths = [by_threads.get(threads, 0.0) for by_threads in log_rows.values()]
        bars = logs.barh(positions, widths, height, label=f"{threads} thread{'s' * (threads > 1)}")
        logs.bar_label(bars, fmt="%.0f", fontsize=7, padding=2)
    logs.set_yticks([row + 0.4 - height / 2 for row in range(len(log_rows))], list(log_rows))
    logs.invert_yaxis()
    logs.set_xscale("log")
    shown = [ns for by_threads in log_rows.values() for ns in by_threads.values()]
    ticks = [t * 10**e for e in range(1, 7) for t in (1, 2, 5)
             if min(shown) / 2 <= t * 10**e <= max(shown) * 2]
    logs.set_xticks(ticks, [f"{t:g}" for t in ticks])
    logs.minorticks_off()
    logs.set_xlabel("ns per message (wall time over all messages; log scale)")
    logs.legend(loc="lower right")
    logs.set_title("One log message, side by side (lower is better)")

    names = list(timing_rows)
    bars = timing.barh(range(len(names)), [timing_rows[n][1] for n in names], color="gray")
    timing.bar_label(bars, fmt="%.1f", fontsize=7, padding=2)
    timing.set_yticks(range(len(names)), names)
    timing.invert_yaxis()
    timing.set_xlabel("ns per call")
    timing.set_title("Timers and clocks, each beside the raw clock call and the reading by hand")
    figure.tight_layout()
    figure.savefig(chart_path, dpi=100)


def command_output(command):
    try:
        return subprocess.run(command, capture_output=True, text=True, check=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return ""


def machine(context, cache_path):
    model = ""
    with open("/proc/cpuinfo", encoding="utf-8") as cpuinfo:
        for line in cpuinfo:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    compiler = "c++"
    with open(cache_path, encoding="utf-8") as cache:
        for line in cache:
            if line.startswith("CMAKE_CXX_COMPILER:"):
                compiler = line.split("=", 1)[1].strip()
    compiler_version = command_output([compiler, "--version"]).splitlines()[:1]
    packages = ", ".join(
        f"{p} {command_output(['dpkg-query', '-W', '-f=${Version}', p])}" for p in PEER_PACKAGES)
    load = ", ".join(f"{x:.2f}" for x in context.get("load_avg", []))
    return (f"Run of {context['date']} on `{context['host_name']}`: {model}, "
            f"{context['num_cpus']} CPUs, Linux {platform.release()}, "
            f"{compiler_version[0] if compiler_version else compiler}, Release; "
            f"load average at the start {load}; {packages}.")


def tables(report_path):
    with open(report_path, encoding="utf-8") as report:
        lines = report.read().splitlines()
    start = next(i for i, line in enumerate(lines) if line.startswith("| Row"))
    return "\n".join(line for line in lines[start:] if line.startswith("|") or not line.strip())


def chosen_rows(table_text):
    """The first table's heading and README_ROWS, in the table's order."""
    lines = table_text.splitlines()
    end = lines.index("") if "" in lines else len(lines)
    rows = {}
    for line in lines[2:end]:
        cells = [cell.strip() for cell in line.strip("|").split("|")]
        rows[(cells[0], int(cells[1]))] = line
    missing = [f"{name} on {threads}" for name, threads in README_ROWS
               if (name, threads) not in rows]
    if missing:
        raise SystemExit("the run lacks the README's rows: " + "; ".join(missing))
    return "\n".join(lines[:2] + [line for key, line in rows.items() if key in README_ROWS])


def between(path, begin_mark, end_mark, section):
    """The file's text with `section` in place of what stands between the two marks."""
    with open(path, encoding="utf-8") as file:
        text = file.read()
    begin, end = text.index(begin_mark) + len(begin_mark), text.index(end_mark)
    return text[:begin] + "\n" + section + "\n" + text[end:]


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--json", required=True)
    parser.add_argument("--report", required=True)
    parser.add_argument("--compiler", required=True, help="the build's CMakeCache.txt")
    parser.add_argument("--page", required=True, help="the benchmark's page: every row")
    parser.add_argument("--readme", required=True, help="the README: its few rows")
    parser.add_argument("--chart", required=True)
    options = parser.parse_args()

    context, values = results(options.json)
    ran_on = machine(context, options.compiler)
    table_text = tables(options.report).strip()

    def section(document, table):
        chart = os.path.relpath(options.chart, os.path.dirname(os.path.abspath(document)))
        return (f"{ran_on}\n\n![ns per message and per call, from the run's JSON]({chart})\n\n"
                f"{table}\n")

    # Both files are made before either is written, so that a run without one of the README's
    # rows, or a file without its marks, leaves both as they were.
    page = between(options.page, BEGIN, END, section(options.page, table_text))
    readme = between(options.readme, README_BEGIN, README_END,
                     section(options.readme, chosen_rows(table_text)))
    draw(values, options.chart)
    for path, text in ((options.page, page), (options.readme, readme)):
        with open(path, "w", encoding="utf-8") as file:
            file.write(text)


if __name__ == "__main__":
    main()
