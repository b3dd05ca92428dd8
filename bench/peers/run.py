#!/usr/bin/python3
"""pruh render against its peers on the same rows, side by side in one run.

    bench/peers/run.py [--rows 10000] [--runs 5] [--weasy-runs 1] [--pruh build/tools/pruh]

For each round the tools run one after another in a rotating order
(interleaved, so a busy machine slows all of them alike); each run goes
through GNU time for wall time, CPU time (user + system) and peak RSS. The
table shows medians and the peers' ratios to pruh. Needs
`scripts/install-deps --bench`.
"""
import argparse
import os
import platform
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(os.path.dirname(HERE))


def measure(cmd):
    """Wall s, CPU s, peak RSS MB of one run."""
    out = subprocess.run(["/usr/bin/time", "-f", "%e %U %S %M"] + cmd,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if out.returncode != 0:
        sys.exit(f"failed: {' '.join(cmd)}\n{out.stderr}")
    wall, user, system, rss = out.stderr.strip().splitlines()[-1].split()
    return float(wall), float(user) + float(system), int(rss) / 1024


def pages(pdf):
    info = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True).stdout
    for line in info.splitlines():
        if line.startswith("Pages:"):
            return int(line.split()[1])
    return 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rows", type=int, default=10000)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--weasy-runs", type=int, default=1,
                    help="WeasyPrint runs (it takes about a minute per 10,000 rows)")
    ap.add_argument("--pruh", default=os.path.join(TOP, "build/tools/pruh"))
    a = ap.parse_args()

    work = tempfile.mkdtemp(prefix="pruh-peers-")
    rows = os.path.join(work, "rows.csv")
    with open(rows, "w") as f:
        subprocess.run([sys.executable, os.path.join(HERE, "gen_rows.py"), str(a.rows), "csv"],
                       stdout=f, check=True)
    tools = {
        "pruh render": lambda out: [a.pruh, "render", os.path.join(HERE, "list.fr3"),
                                    "--data", "Rows=" + rows, "--locale", "cs_CZ", "-o", out],
        "ReportLab": lambda out: ["/usr/bin/python3", os.path.join(HERE, "list_reportlab.py"),
                                  rows, out],
        "WeasyPrint": lambda out: ["/usr/bin/python3", os.path.join(HERE, "list_weasyprint.py"),
                                   rows, out],
    }
    runs = {"pruh render": a.runs, "ReportLab": a.runs, "WeasyPrint": a.weasy_runs}
    results = {name: [] for name in tools}
    names = list(tools)
    for round_ in range(a.runs):
        order = names[round_ % len(names):] + names[:round_ % len(names)]
        for name in order:
            if len(results[name]) >= runs[name]:
                continue
            out = os.path.join(work, name.split()[0].lower() + ".pdf")
            results[name].append(measure(tools[name](out)))
            print(f"  round {round_ + 1}: {name}: {results[name][-1][0]:.2f} s wall",
                  file=sys.stderr)

    base = {k: statistics.median(v[i] for v in results["pruh render"]) for k, i in
            (("wall", 0), ("cpu", 1), ("rss", 2))}
    print(f"{a.rows} rows, {platform.node()}, {os.cpu_count()} CPUs, "
          f"{time.strftime('%Y-%m-%d %H:%M')}, load {os.getloadavg()[0]:.1f}")
    print(f"| tool | runs | pages | wall s | CPU s | peak RSS MB | wall ÷ pruh | CPU ÷ pruh |")
    print("|---|---|---|---|---|---|---|---|")
    for name, values in results.items():
        if not values:
            continue
        wall = statistics.median(v[0] for v in values)
        cpu = statistics.median(v[1] for v in values)
        rss = statistics.median(v[2] for v in values)
        n = pages(os.path.join(work, name.split()[0].lower() + ".pdf"))
        print(f"| {name} | {len(values)} | {n} | {wall:.2f} | {cpu:.2f} | {rss:.0f} | "
              f"{wall / base['wall']:.1f}× | {cpu / base['cpu']:.1f}× |")
    n = pages(os.path.join(work, "pruh.pdf"))
    print(f"pruh: {n / base['wall']:.0f} pages/s wall, {n / base['cpu']:.0f} pages/s of CPU")


if __name__ == "__main__":
    main()
