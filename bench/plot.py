#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Draws the benchmark's pictures from the CSV of one run (tarnix_bench --csv).

Usage: python3 bench/plot.py RESULTS.csv OUTDIR
       python3 bench/plot.py --tables RESULTS.csv   (Markdown tables of the ratios)

Writes into OUTDIR:
  ratios.svg   TARNIX's time against the best peer's, every phase and N (bars);
               the C++ layer's against the same peer as a mark over each bar
  w1.svg, w2.svg, w3.svg
               µs per operation against N for every system, one panel a phase
  threads.svg  throughput against threads, when the CSV has rows of workload
               "threads" (phase "PHASE:T"); without them it is not drawn
A picture the CSV has no figures for is removed, so that OUTDIR holds one
run's pictures only.
The best peer of a phase is the fastest system of role "peer" (a file-based
system; std::map, TARNIX pread/pwrite and the C++ layer are not peers).
"""
import csv
import os
import sys
from collections import defaultdict

import matplotlib

matplotlib.use("svg")
import matplotlib.pyplot as plt  # noqa: E402
import matplotlib.ticker  # noqa: E402

# The same bytes from the same CSV: no date in the file, fixed element ids.
matplotlib.rcParams["svg.hashsalt"] = "tarnix-bench"
matplotlib.rcParams["svg.fonttype"] = "none"
matplotlib.rcParams["font.size"] = 9
SVG_METADATA = {"Date": None, "Creator": None}
# Red is TARNIX's alone.
PALETTE = ["#1f77b4", "#ff7f0e", "#2ca02c", "#9467bd", "#8c564b", "#e377c2", "#17becf", "#bcbd22",
           "#aec7e8", "#98df8a", "#c5b0d5", "#c49c94", "#f7b6d2", "#9edae5", "#dbdb8d"]

PHASES = {
    "W1": ["insert", "lookup", "scan", "delete"],
    "W2": ["add", "scan", "delete"],
    "W3": ["commit-1", "commit-100"],
}
TITLES = {"W1": "W1 index-only", "W2": "W2 keyed records", "W3": "W3 durable keyed records"}
UNITS = {
    ("W1", "scan"): "µs per key",
    ("W2", "scan"): "µs per record read",
    ("W3", "commit-1"): "µs per record",
    ("W3", "commit-100"): "µs per record",
}


def read(path):
    rows = []
    with open(path, newline="") as f:
        for r in csv.DictReader(f):
            r["n"] = int(r["n"])
            r["us_per_op"] = float(r["us_per_op"])
            rows.append(r)
    return rows


def grouped(n):
    return f"{n:,}"


def save(fig, outdir, name):
    fig.savefig(os.path.join(outdir, name), format="svg", metadata=SVG_METADATA, bbox_inches="tight")
    plt.close(fig)


def remove_old(outdir, name):
    """A picture the run has no figures for is not left from an earlier run."""
    path = os.path.join(outdir, name)
    if os.path.exists(path):
        os.remove(path)


def draw_ratios(rows, outdir):
    times = {(r["workload"], r["phase"], r["n"], r["system"]): r["us_per_op"] for r in rows}
    peers = best_peers(rows)
    sizes = sorted({r["n"] for r in rows if r["workload"] in PHASES})
    groups = [(w, p) for w in PHASES for p in PHASES[w]
              if any((w, p, n, "tarnix") in times and (w, p, n) in peers for n in sizes)]
    if not groups or not sizes:
        remove_old(outdir, "ratios.svg")
        return
    fig, ax = plt.subplots(figsize=(max(6.0, 0.62 * len(groups) * len(sizes) ** 0.5 + 2), 4.2))
    width = 0.8 / len(sizes)
    colours = plt.get_cmap("viridis")([0.15 + 0.7 * i / max(1, len(sizes) - 1) for i in range(len(sizes))])
    top = bottom = 1.0
    layer_marked = False
    for i, n in enumerate(sizes):
        xs, ys, layer_xs, layer_ys, label_ys = [], [], [], [], []
        for g, (w, p) in enumerate(groups):
            mine = times.get((w, p, n, "tarnix"))
            if (w, p, n) not in peers or mine is None:
                continue
            best = peers[(w, p, n)][0]
            x = g + (i - (len(sizes) - 1) / 2) * width
            xs.append(x)
            ys.append(mine / best)
            layer = times.get((w, p, n, "tarnix-cxx"))
            label_ys.append(mine / best)
            if layer is not None:
                layer_xs.append(x)
                layer_ys.append(layer / best)
                # The figure is written past the layer's mark where that lies further out.
                label_ys[-1] = (max if mine >= best else min)(mine / best, layer / best)
        # Bars grow from 1.0 on a logarithmic scale: down where TARNIX is
        # faster, up where it is slower, half and twice as far from the line.
        bars = ax.bar(xs, [y - 1.0 for y in ys], width * 0.92, bottom=1.0, color=colours[i],
                      label=f"N = {grouped(n)}")
        for bar, y, at in zip(bars, ys, label_ys):
            ax.annotate(f"{y:.2f}", (bar.get_x() + bar.get_width() / 2, at), xytext=(0, 3 if y >= 1 else -3),
                        textcoords="offset points", ha="center", va="bottom" if y >= 1 else "top", fontsize=6,
                        rotation=90)
        if layer_xs:
            ax.scatter(layer_xs, layer_ys, marker="_", s=90, color="#d62728", linewidths=1.6, zorder=3,
                       label=None if layer_marked else "C++ layer (same peer)")
            layer_marked = True
        top = max([top] + ys + layer_ys)
        bottom = min([bottom] + ys + layer_ys)
    ax.axhline(1.0, color="black", linewidth=0.8)
    ax.set_yscale("log")
    ax.set_ylim(bottom / 1.6, top * 1.6)
    ticks = [t for t in (0.1, 0.2, 0.3, 0.5, 0.7, 1, 1.5, 2, 3, 5, 10, 20, 50) if bottom / 1.6 <= t <= top * 1.6]
    ax.set_yticks(ticks)
    ax.set_yticklabels([f"{t:g}" for t in ticks])
    ax.minorticks_off()
    ax.set_xticks(range(len(groups)))
    ax.set_xticklabels([f"{w}\n{p}" for w, p in groups])
    ax.set_ylabel("TARNIX µs ÷ best peer's µs (log scale)")
    ax.set_title("TARNIX against the fastest file-based peer of each phase: below 1, TARNIX is faster")
    ax.legend(fontsize=7, ncol=len(sizes) + 1, loc="upper left")
    ax.grid(axis="y", linewidth=0.3)
    save(fig, outdir, "ratios.svg")


def draw_workload(rows, workload, outdir, colours):
    phases = [p for p in PHASES[workload] if any(r["workload"] == workload and r["phase"] == p for r in rows)]
    if not phases:
        remove_old(outdir, f"{workload.lower()}.svg")
        return False
    systems = []  # in the CSV's order
    names = {}
    roles = {}
    for r in rows:
        if r["workload"] == workload and r["system"] not in names:
            systems.append(r["system"])
            names[r["system"]] = r["name"]
            roles[r["system"]] = r["role"]
    cols = min(len(phases), 2)
    lines = (len(phases) + cols - 1) // cols
    fig, axes = plt.subplots(lines, cols, figsize=(5.2 * cols, 3.6 * lines), squeeze=False)
    sizes = sorted({r["n"] for r in rows if r["workload"] == workload})
    for k, p in enumerate(phases):
        ax = axes[k // cols][k % cols]
        for s in systems:
            pts = sorted((r["n"], r["us_per_op"]) for r in rows
                         if r["workload"] == workload and r["phase"] == p and r["system"] == s and r["us_per_op"] > 0)
            if not pts:
                continue
            style = {"tarnix": dict(linewidth=2.4, color="#d62728", zorder=4),
                     "variant": dict(linewidth=1.4, linestyle="--"),
                     "bound": dict(linewidth=1.0, linestyle=":", color="grey")}.get(roles[s], dict(linewidth=1.0))
            style.setdefault("color", colours[s])
            ax.plot([n for n, _ in pts], [v for _, v in pts], marker="o", markersize=3, label=names[s], **style)
        ax.set_xscale("log")
        ax.set_yscale("log")
        ax.set_xticks(sizes)
        ax.set_xticklabels([grouped(n) for n in sizes])
        ax.minorticks_off()
        ax.yaxis.set_major_locator(matplotlib.ticker.LogLocator(base=10, subs=(1.0, 2.0, 5.0)))
        ax.yaxis.set_major_formatter(matplotlib.ticker.FuncFormatter(lambda v, _: f"{v:g}"))
        ax.set_title(f"{workload} {p}")
        ax.set_xlabel("N")
        ax.set_ylabel(UNITS.get((workload, p), "µs per operation"))
        ax.grid(which="both", linewidth=0.3)
    for k in range(len(phases), lines * cols):
        axes[k // cols][k % cols].axis("off")
    handles, labels = axes[0][0].get_legend_handles_labels()
    fig.legend(handles, labels, loc="upper center", bbox_to_anchor=(0.5, 0.0), ncol=4, fontsize=7, frameon=False)
    fig.suptitle(f"{TITLES[workload]}: time per operation against N (lower is faster)")
    fig.tight_layout()
    save(fig, outdir, f"{workload.lower()}.svg")
    return True


def draw_threads(rows, outdir):
    series = defaultdict(list)  # (phase, n, name) -> [(threads, millions of operations a second)]
    for r in rows:
        if r["workload"] != "threads" or r["us_per_op"] <= 0 or ":" not in r["phase"]:
            continue
        phase, threads = r["phase"].rsplit(":", 1)
        series[(phase, r["n"], r["name"])].append((int(threads), 1.0 / r["us_per_op"]))
    if not series:
        remove_old(outdir, "threads.svg")
        return False
    phases = [p for p in PHASES["W1"] if any(k[0] == p for k in series)]
    phases += sorted({k[0] for k in series} - set(phases))
    threads = sorted({t for pts in series.values() for t, _ in pts})
    cols = min(len(phases), 2)
    lines = (len(phases) + cols - 1) // cols
    fig, axes = plt.subplots(lines, cols, figsize=(5.2 * cols, 3.4 * lines), squeeze=False)
    for k, phase in enumerate(phases):
        ax = axes[k // cols][k % cols]
        for j, ((p, n, name), pts) in enumerate(sorted(item for item in series.items() if item[0][0] == phase)):
            pts.sort()
            ax.plot([t for t, _ in pts], [v for _, v in pts], marker="o", markersize=3, color=PALETTE[j % len(PALETTE)],
                    label=f"{name}, N = {grouped(n)}")
            one = dict(pts).get(1)
            if one:  # what T threads would give if each ran as fast as one alone
                ax.plot(threads, [one * t for t in threads], linestyle=":", linewidth=0.8, color=PALETTE[j % len(PALETTE)])
        ax.set_xscale("log", base=2)
        ax.set_xticks(threads)
        ax.set_xticklabels([str(t) for t in threads])
        ax.minorticks_off()
        ax.set_ylim(bottom=0)
        ax.set_title(f"W1 {phase}")
        ax.set_xlabel("threads, each with its own Session")
        ax.set_ylabel("million operations a second")
        ax.grid(linewidth=0.3)
        ax.legend(fontsize=7)
    for k in range(len(phases), lines * cols):
        axes[k // cols][k % cols].axis("off")
    fig.suptitle("Throughput of all threads together (higher is better; dotted: one thread's rate times T)")
    fig.tight_layout()
    save(fig, outdir, "threads.svg")
    return True


def best_peers(rows):
    """(workload, phase, n) -> (µs, name) of the fastest peer."""
    best = {}
    for r in rows:
        key = (r["workload"], r["phase"], r["n"])
        if r["role"] == "peer" and r["us_per_op"] > 0 and (key not in best or r["us_per_op"] < best[key][0]):
            best[key] = (r["us_per_op"], r["name"])
    return best


def print_tables(rows):
    """TARNIX's and the C++ layer's µs against the best peer's, a table a workload."""
    best = best_peers(rows)
    times = {(r["workload"], r["phase"], r["n"], r["system"]): r["us_per_op"] for r in rows}
    for w, phases in PHASES.items():
        sizes = sorted({n for (ww, _, n) in best if ww == w})
        if not sizes:
            continue
        layer = any((w, p, n, "tarnix-cxx") in times for p in phases for n in sizes)
        print(f"### {TITLES[w]}\n")
        head = "| N |"
        rule = "|---:|"
        for p in phases:
            head += f" {p}: TARNIX µs | best peer (µs) | ratio |" + (" layer ratio |" if layer else "")
            rule += "---:|---|---:|" + ("---:|" if layer else "")
        print(head)
        print(rule)
        for n in sizes:
            line = f"| {grouped(n)} |"
            for p in phases:
                peer = best.get((w, p, n))
                mine = times.get((w, p, n, "tarnix"))
                if peer is None or mine is None:
                    line += " | | |" + (" |" if layer else "")
                    continue
                ratio = mine / peer[0]
                mark = "**" if ratio >= 1 else ""
                line += f" {micros(mine)} | {peer[1]} ({micros(peer[0])}) | {mark}{ratio:.2f}{mark} |"
                if layer:
                    cxx = times.get((w, p, n, "tarnix-cxx"))
                    if cxx is None:
                        line += " |"
                    else:
                        lr = cxx / peer[0]
                        lm = "**" if lr >= 1 else ""
                        line += f" {lm}{lr:.2f}{lm} |"
            print(line)
        print()


def micros(us):
    """As the harness's tables give them: four decimals below 1 µs, fewer above."""
    return f"{us:.4f}" if us < 1 else f"{us:.3f}" if us < 10 else f"{us:.2f}" if us < 100 else f"{us:.1f}"


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--tables":
        print_tables(read(sys.argv[2]))
        return
    if len(sys.argv) != 3:
        sys.exit("usage: plot.py RESULTS.csv OUTDIR | plot.py --tables RESULTS.csv")
    rows = read(sys.argv[1])
    outdir = sys.argv[2]
    os.makedirs(outdir, exist_ok=True)
    draw_ratios(rows, outdir)
    # One colour for each system in every picture, in the order of the CSV.
    colours = {}
    for r in rows:
        colours.setdefault(r["system"], PALETTE[len(colours) % len(PALETTE)])
    for w in PHASES:
        draw_workload(rows, w, outdir, colours)
    draw_threads(rows, outdir)


if __name__ == "__main__":
    main()
