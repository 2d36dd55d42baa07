#!/usr/bin/python3
"""Draws the scale programs' tables as log-log pictures.

Reads the output of the bench_scale_* programs (files named on the command
line, or standard input) and writes one PNG per kind of work into the output
folder (build/scale unless --out is given): every series of that kind, ours
as a solid line and the peer, where one ran, dashed in the same colour, time
over size, with the 16.7 ms frame budget as a line where the work belongs in
one frame.

The table lines it reads:
  == <kind> | <series> | peer=<name or -> | budget=<ms or ->
  <size> <ours ms> <ns per item> <peer ms or -> <ratio or ->
"""
import argparse
import os
import sys

import matplotlib

matplotlib.use("Agg")  # no display needed
import matplotlib.pyplot as plt  # noqa: E402


class Series:
    def __init__(self, kind, name, peer, budget):
        self.kind = kind
        self.name = name
        self.peer = peer
        self.budget = budget
        self.item = None  # what the size counts, from the column "ns/<item>"
        self.sizes = []
        self.ours = []
        self.theirs = []  # (size, ms) where the peer ran


def parse_number(text):
    try:
        return float(text)
    except ValueError:
        return None


def read_series(lines):
    series = []
    current = None
    for line in lines:
        line = line.strip()
        if line.startswith("== "):
            fields = [f.strip() for f in line[3:].split("|")]
            if len(fields) != 4:
                current = None
                continue
            peer = fields[2].partition("=")[2]
            budget = parse_number(fields[3].partition("=")[2])
            current = Series(fields[0], fields[1], None if peer in ("", "-") else peer, budget)
            series.append(current)
            continue
        if current is None:
            continue
        tokens = line.split()
        if tokens[:1] == ["size"] and len(tokens) > 3 and tokens[3].startswith("ns/"):
            current.item = tokens[3][3:]
            continue
        if len(tokens) != 5 or not tokens[0].isdigit():
            continue
        size = float(tokens[0])
        ours = parse_number(tokens[1])
        if ours is None or ours <= 0:
            continue
        current.sizes.append(size)
        current.ours.append(ours)
        theirs = parse_number(tokens[3])
        if theirs is not None and theirs > 0:
            current.theirs.append((size, theirs))
    return [s for s in series if s.sizes]


def draw(kind, group, out_dir):
    figure, axes = plt.subplots(figsize=(7, 4.5))
    colours = plt.rcParams["axes.prop_cycle"].by_key()["color"]
    budget = None
    for index, s in enumerate(group):
        colour = colours[index % len(colours)]
        axes.plot(s.sizes, s.ours, "o-", color=colour, label=f"{s.name} (ours)")
        if s.theirs:
            axes.plot([p[0] for p in s.theirs], [p[1] for p in s.theirs], "s--", color=colour,
                      label=f"{s.name} ({s.peer})")
        if s.budget is not None:
            budget = s.budget
    if budget is not None:
        axes.axhline(budget, color="grey", linestyle=":", label=f"frame budget {budget:g} ms")
    axes.set_xscale("log")
    axes.set_yscale("log")
    items = {s.item for s in group if s.item}
    axes.set_xlabel(f"size ({items.pop()} count)" if len(items) == 1 else "size")
    axes.set_ylabel("time (ms)")
    axes.set_title(kind)
    axes.grid(True, which="both", alpha=0.3)
    axes.legend(fontsize="small")
    figure.tight_layout()
    path = os.path.join(out_dir, f"{kind}.png")
    figure.savefig(path, dpi=100)
    plt.close(figure)
    return path


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("files", nargs="*", help="scale program output (standard input when none)")
    parser.add_argument("--out", default=os.path.join("build", "scale"), help="folder for the pictures")
    args = parser.parse_args()

    lines = []
    if args.files:
        for name in args.files:
            with open(name, encoding="utf-8") as f:
                lines.extend(f.readlines())
    else:
        lines = sys.stdin.readlines()

    series = read_series(lines)
    if not series:
        print("plot-scale: no scale tables in the input", file=sys.stderr)
        return 1
    os.makedirs(args.out, exist_ok=True)
    kinds = []
    for s in series:
        if s.kind not in kinds:
            kinds.append(s.kind)
    for kind in kinds:
        # A kind name comes from the input: keep it to a plain file name.
        safe = "".join(c if c.isalnum() or c in "-_" else "_" for c in kind) or "scale"
        print(draw(safe, [s for s in series if s.kind == kind], args.out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
