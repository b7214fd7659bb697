#!/usr/bin/env python3
"""Writes the tables of docs/validation.md from what the validation test measured.

    python3 validation/make_page.py MEASURED.csv [--extended EXTENDED.csv] [--pelnar PELNAR] [--check]

MEASURED.csv is the file the validation test writes for the legacy cases
(build/release/validation-measured.csv after `cmake --workflow --preset
release`), EXTENDED.csv the one it writes beside it for the extended cases
(validation-measured-extended.csv, the default). The table between the
page's "table: begin" and "table: end" markers is replaced by one made from
MEASURED.csv and validation/reference.csv, the one between "extended table:
begin" and "extended table: end" by one made from EXTENDED.csv and
validation/extended/reference.csv. With --pelnar, the plot of the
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
EXTENDED_BEGIN = "<!-- extended table: begin (made by validation/make_page.py; do not edit) -->"
EXTENDED_END = "<!-- extended table: end -->"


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


# The figures of an extended case, in the order of the table: the figure,
# its unit, the column of both files, how it is compared and its tolerance.
# "exact": the same text; "digits": pelnar's value rounded to the
# reference's decimals; "relative": relative to the reference; "change": the
# outlet temperature's change from the inlet, relative; "surface": the
# difference of a surface temperature from the ambient temperature at its
# node, relative; "deviation": absolute, the tolerance a fraction of the mean
# coefficient.
EXTENDED_FIGURES = [
    ("nodes", "", "nodes", "exact", None),
    ("outer diameter", "m", "outer_diameter", "digits", None),
    ("mass flow rate", "kg/s", "mass_flow_rate", "relative", 1e-6),
    ("inner Reynolds number, first node", "", "first_inner_reynolds", "relative", 1e-6),
    ("inner Reynolds number, last node", "", "last_inner_reynolds", "relative", 1e-6),
    ("regime, first node", "", "first_regime", "exact", None),
    ("regime, last node", "", "last_regime", "exact", None),
    ("coefficient, first node", "W/(m·K)", "first_coefficient", "relative", 1e-3),
    ("mean coefficient", "W/(m·K)", "mean_coefficient", "relative", 1e-3),
    ("deviation of the coefficient", "W/(m·K)", "coefficient_deviation", "deviation", 1e-3),
    ("outlet temperature", "°C", "outlet_temperature", "change", 1e-3),
    ("heat to the medium", "W", "heat_to_medium", "relative", 1e-3),
    ("surface temperature, first node", "°C", "first_surface_temperature", "surface", 1e-3),
    ("surface temperature, last node", "°C", "last_surface_temperature", "surface", 1e-3),
]


def shown(text):
    """A measured figure with at most ten significant digits; a word as it is."""
    try:
        return f"{float(text):.10g}"
    except ValueError:
        return text


def compared(kind, tolerance, column, got, ref):
    """The difference and the tolerance as the table shows them, and the
    difference as a fraction of its tolerance (None where it must be exact)."""
    if kind == "exact":
        same = got[column] == ref[column]
        return ("none" if same else "differs"), "the same", None if same else float("inf")
    if kind == "digits":
        decimals = len(ref[column].partition(".")[2])
        same = f"{float(got[column]):.{decimals}f}" == ref[column]
        return ("none" if same else "differs"), "the same to the digits given", None if same else float("inf")
    measured, reference = float(got[column]), float(ref[column])
    if kind == "deviation":
        allowed = tolerance * float(got["mean_coefficient"])
        value = measured - reference
        return (f"{value:+.1e} absolute", f"{allowed:.1e} absolute ({tolerance_text(tolerance)} × the mean)",
                abs(value) / allowed)
    if kind == "change":
        inlet = float(got["inlet_temperature"])
        value = relative(measured - inlet, reference - inlet)
        note = "relative, of the change from the inlet"
    elif kind == "surface":
        ambient = float(got[column.replace("surface", "ambient")])
        value = relative(measured - ambient, reference - ambient)
        note = "relative, of the difference from the ambient"
    else:
        value = relative(measured, reference)
        note = "relative"
    return difference(value), f"{tolerance_text(tolerance)} {note}", abs(value) / tolerance


def tolerance_text(tolerance):
    mantissa, _, exponent = f"{tolerance:.0e}".partition("e")
    return f"{mantissa}e{int(exponent)}"


def extended_table(measured, reference):
    lines = [
        "| Case | Figure | Reference | pelnar | Difference | Tolerance |",
        "|---|---|---:|---:|---:|---|",
    ]
    closest = (0.0, None, None)
    outside = []
    for name, ref in reference.items():
        got = measured[name]
        for row, (figure, unit, column, kind, tolerance) in enumerate(EXTENDED_FIGURES):
            diff, allowed, share = compared(kind, tolerance, column, got, ref)
            if share is not None and share > 1.0:
                outside.append(f"{name}, {figure}")
            elif share is not None and share >= closest[0]:
                closest = (share, name, figure)
            label = figure[0].upper() + figure[1:] + (f", {unit}" if unit else "")
            lines.append(
                f"| {name if row == 0 else ''} | {label} | {ref[column]} | {shown(got[column])} "
                f"| {diff} | {allowed} |"
            )
    changes = [f"{name}, {measured[name]['regime_changes']}" for name in reference
               if measured[name]["regime_changes"] != "none"]
    lines.append("")
    lines.append("Where the inner flow's regime changes along the pipe (from `--check`): "
                 + ("; ".join(changes) if changes else "nowhere") + ".")
    lines.append("")
    share, name, figure = closest
    if outside:
        lines.append("Outside its tolerance: " + "; ".join(outside) + ". Every other figure is within its "
                     f"tolerance; the closest to it is {name}'s {figure}, at {share:.1%} of its tolerance.")
    else:
        lines.append(f"Every figure is within its tolerance; the closest to it is {name}'s {figure}, "
                     f"at {share:.1%} of its tolerance.")
    return "\n".join(lines) + "\n"


def page_with(text, made, begin=BEGIN, end_marker=END):
    start = text.index(begin) + len(begin)
    end = text.index(end_marker)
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
    parser.add_argument("--extended", help="its measured figures of the extended cases "
                        "(default: validation-measured-extended.csv beside MEASURED.csv)")
    parser.add_argument("--pelnar", help="a built pelnar, to make the plot again")
    parser.add_argument("--check", action="store_true", help="write nothing; fail where the page would change")
    args = parser.parse_args()

    measured = rows_of(args.measured)
    reference = rows_of(os.path.join(ROOT, "validation", "reference.csv"))
    extended_path = args.extended or os.path.join(os.path.dirname(args.measured), "validation-measured-extended.csv")
    extended = rows_of(extended_path)
    extended_reference = rows_of(os.path.join(ROOT, "validation", "extended", "reference.csv"))
    missing = sorted(set(reference) - set(measured)) + sorted(set(extended_reference) - set(extended))
    if missing:
        sys.exit("no measured figures for: " + ", ".join(missing))
    with open(PAGE, encoding="utf-8") as file:
        page = file.read()
    page = page_with(page, table(measured, reference))
    page = page_with(page, extended_table(extended, extended_reference), EXTENDED_BEGIN, EXTENDED_END)
    wanted = {PAGE: page}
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
