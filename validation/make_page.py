#!/usr/bin/env python3
"""Writes the table of docs/validation.md from what the validation test measured.

    python3 validation/make_page.py MEASURED.csv [--pelnar PELNAR] [--check]

MEASURED.csv is the file the validation test writes (build/release/
validation-measured.csv after `cmake --workflow --preset release`). The table
between the page's "table: begin" and "table: end" markers is replaced by one
made from it and validation/reference.csv. With --pelnar, the plot of the
crude-in-wind case (docs/validation-crude-in-wind.svg) is made again with that
pelnar. With --check nothing is written: the script fails when the page or the
plot differ from what it would write, so the page cannot drift from a fresh run.
"""
import argparse
import csv
import os
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PAGE = os.path.join(ROOT, "docs", "validation.md")
PLOT = os.path.join(ROOT, "docs", "validation-crude-in-wind.svg")
PLOTTED_CASE = "crude-in-wind"
BEGIN = "<!-- table: begin (made by validation/make_page.py; do not edit) -->"
END = "<!-- table: end -->"


def rows_of(path):
    with open(path, newline="") as file:
        return {row["case"]: row for row in csv.DictReader(file)}


def relative(measured, reference):
    return (measured - reference) / reference


def difference(value):
    return f"{value:+.1e}"


def table(measured, reference):
    lines = [
        "| Case | Regime | Inner Reynolds number | Mean coefficient, W/(m·K): reference | pelnar | difference "
        "| Outlet temperature, °C: reference | pelnar | difference of the change from the inlet "
        "| Heat to the medium, W: reference | pelnar | difference |",
        "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|",
    ]
    for name, ref in reference.items():
        got = measured[name]
        mean = relative(float(got["mean_coefficient"]), float(ref["mean_coefficient"]))
        change = relative(
            float(got["outlet_temperature"]) - float(got["inlet_temperature"]),
            float(ref["outlet_temperature"]) - float(ref["inlet_temperature"]),
        )
        heat = relative(float(got["heat_to_medium"]), float(ref["heat_to_medium"]))
        lines.append(
            f"| {name} | {got['regime']} | {got['inner_reynolds']} "
            f"| {ref['mean_coefficient']} | {got['mean_coefficient']} | {difference(mean)} "
            f"| {ref['outlet_temperature']} | {got['outlet_temperature']} | {difference(change)} "
            f"| {ref['heat_to_medium']} | {got['heat_to_medium']} | {difference(heat)} |"
        )
    return "\n".join(lines) + "\n"


def page_with(text, made):
    start = text.index(BEGIN) + len(BEGIN)
    end = text.index(END)
    return text[:start] + "\n" + made + text[end:]


def plot_with(pelnar):
    with tempfile.TemporaryDirectory() as work:
        case = os.path.join(work, PLOTTED_CASE)
        shutil.copytree(os.path.join(ROOT, "validation", "cases", PLOTTED_CASE), case)
        out = os.path.join(work, "plot.svg")
        subprocess.run([pelnar, "-q", case, "--plot", out], check=True)
        with open(out, encoding="utf-8") as file:
            return file.read()


def main():
    parser = argparse.ArgumentParser(description="Writes the table of docs/validation.md.")
    parser.add_argument("measured", help="the validation test's measured figures")
    parser.add_argument("--pelnar", help="a built pelnar, to make the plot again")
    parser.add_argument("--check", action="store_true", help="write nothing; fail where the page would change")
    args = parser.parse_args()

    measured = rows_of(args.measured)
    reference = rows_of(os.path.join(ROOT, "validation", "reference.csv"))
    missing = sorted(set(reference) - set(measured))
    if missing:
        sys.exit("no measured figures for: " + ", ".join(missing))
    with open(PAGE, encoding="utf-8") as file:
        page = file.read()
    wanted = {PAGE: page_with(page, table(measured, reference))}
    if args.pelnar:
        wanted[PLOT] = plot_with(args.pelnar)

    stale = []
    for path, text in wanted.items():
        current = open(path, encoding="utf-8").read() if os.path.exists(path) else None
        if current == text:
            continue
        if args.check:
            stale.append(os.path.relpath(path, ROOT))
        else:
            with open(path, "w", encoding="utf-8") as file:
                file.write(text)
    if stale:
        sys.exit("not what a fresh run gives: " + ", ".join(stale) + " (run validation/make_page.py)")


if __name__ == "__main__":
    main()
