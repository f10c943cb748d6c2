"""The report: summaries of the measured runs, their tables, growth and targets, as text.
It runs no program and names no shape: what differs by shape it asks the shape."""

import os
import statistics


def summarise(shape, tool, mode, n, statements, tool_runs, script_runs):
    """For the dry run, "tool" is the dry run and "script" the real run."""
    tool_times = [r.seconds for r in tool_runs]
    script_times = [r.seconds for r in script_runs]
    pair_ratios = [t / s for t, s in zip(tool_times, script_times)]
    tool_rss = max(r.max_rss_kb for r in tool_runs) / 1024.0
    script_rss = max(r.max_rss_kb for r in script_runs) / 1024.0
    return {
        "shape": shape, "tool": tool, "mode": mode, "n": n, "statements": statements,
        "tool_median": statistics.median(tool_times),
        "tool_min": min(tool_times), "tool_max": max(tool_times),
        "script_median": statistics.median(script_times),
        "script_min": min(script_times), "script_max": max(script_times),
        "ratio": statistics.median(tool_times) / statistics.median(script_times),
        "ratio_min": min(pair_ratios), "ratio_max": max(pair_ratios),
        "tool_rss_mb": tool_rss, "script_rss_mb": script_rss,
        "rss_ratio": tool_rss / script_rss,
        "tool_times": tool_times, "script_times": script_times,
        "tool_rss_kb": [r.max_rss_kb for r in tool_runs],
        "script_rss_kb": [r.max_rss_kb for r in script_runs],
    }


def format_row(r):
    return (f"| {r['tool']} | {r['n']} | {r['mode']} | {r['statements']} "
            f"| {r['tool_median']:.3f} ({r['tool_min']:.3f}-{r['tool_max']:.3f}) "
            f"| {r['script_median']:.3f} ({r['script_min']:.3f}-{r['script_max']:.3f}) "
            f"| **{r['ratio']:.2f}** ({r['ratio_min']:.2f}-{r['ratio_max']:.2f}) "
            f"| {r['tool_rss_mb']:.1f} | {r['script_rss_mb']:.1f} |")


def format_shape_row(r):
    shape = row_label(r)
    statements = str(r["statements"])
    if r.get("wrong"):
        expected = r.get("expected_statements", r["statements"])
        statements += f" **wrong** ({expected} expected)"
    return (f"| {shape} | {r['n']} | {r['mode']} | {statements} "
            f"| {r['tool_median']:.3f} ({r['tool_min']:.3f}-{r['tool_max']:.3f}) "
            f"| {r['script_median']:.3f} ({r['script_min']:.3f}-{r['script_max']:.3f}) "
            f"| **{r['ratio']:.2f}** ({r['ratio_min']:.2f}-{r['ratio_max']:.2f}) "
            f"| {r['tool_rss_mb']:.1f} | {r['script_rss_mb']:.1f} | {r['rss_ratio']:.2f} |")


def row_label(r):
    """The shape of a record; of a derived shape's, its base too: "dryrun (wide)";
    of a shape with records of several kinds, the kind: "apply (fails)"."""
    if "base" in r:
        return f"{r['shape']} ({r['base']})"
    if "variant" in r:
        return f"{r['shape']} ({r['variant']})"
    return r["shape"]


def growth_pairs(rows):
    """Pairs of records of one shape, base, variant and mode, from one N to the next."""
    pairs = []

    def key(r):
        return r.get("base", ""), r.get("variant", ""), r["tool"], r["mode"]

    for k in sorted({key(r) for r in rows}):
        by_n = sorted((r for r in rows if key(r) == k), key=lambda r: r["n"])
        pairs += list(zip(by_n, by_n[1:]))
    return pairs


def tools_report(rows):
    """The table of a shape whose records are of several tools, and their
    growth."""
    lines = [
        "| tool | N | mode | statements | tool s | isql script s | ratio | tool RSS MB "
        "| isql RSS MB |",
        "|---|---:|---|---:|---:|---:|---:|---:|---:|",
    ]
    lines += [format_row(r) for r in rows]
    growth = []
    sizes = sorted({r["n"] for r in rows})
    for tool in sorted({r["tool"] for r in rows}):
        for mode in ("embedded", "server"):
            by_n = {r["n"]: r for r in rows if r["tool"] == tool and r["mode"] == mode}
            for small, large in zip(sizes, sizes[1:]):
                if small in by_n and large in by_n:
                    a, b = by_n[small], by_n[large]
                    growth.append(
                        f"| {tool} | {mode} | {small} -> {large} "
                        f"| {b['tool_median'] / a['tool_median']:.2f} "
                        f"| {b['script_median'] / a['script_median']:.2f} "
                        f"| {a['tool_median'] - a['script_median']:+.3f} -> "
                        f"{b['tool_median'] - b['script_median']:+.3f} |")
    if growth:
        lines += ["", "Growth of the median times from one N to the next, and the tool's "
                  "time over the script's (tool - script, seconds):", "",
                  "| tool | mode | N | tool | isql script | tool - script |",
                  "|---|---|---|---:|---:|---:|"]
        lines += growth
    return lines


def shape_report(shape, rows):
    """The table of a shape's records, their growth and their targets."""
    a, b = shape.columns
    lines = [
        f"| shape | N | mode | statements | {a} s | {b} s | ratio | {a} RSS MB "
        f"| {b} RSS MB | RSS ratio |",
        "|---|---:|---|---:|---:|---:|---:|---:|---:|---:|",
    ]
    lines += [format_shape_row(r) for r in rows]
    pairs = growth_pairs(rows)
    if pairs:
        lines += ["", f"| shape | mode | N | {a} | {b} | {a} - {b} s |",
                  "|---|---|---|---:|---:|---:|"]
        for x, y in pairs:
            lines.append(
                f"| {row_label(x)} | {x['mode']} | {x['n']} -> {y['n']} "
                f"| {y['tool_median'] / x['tool_median']:.2f} "
                f"| {y['script_median'] / x['script_median']:.2f} "
                f"| {x['tool_median'] - x['script_median']:+.3f} -> "
                f"{y['tool_median'] - y['script_median']:+.3f} |")
    verdicts = []

    def verdict(text, value, limit):
        # As printed: 1.004 is "1.00", which meets "at most 1.00".
        verdicts.append(f"- {text}: {value:.2f} against at most {limit:.2f}: "
                        f"{'met' if round(value, 2) <= limit else 'MISSED'}")

    for r in rows:
        where = row_label(r) + f" N={r['n']} {r['mode']}"
        if r.get("wrong"):
            where += " (wrong result)"
        for figure, what, limit in shape.limits_of(r):
            verdict(f"{where}, {what}", r[figure], limit)
    for text, value, limit in shape.growth_verdicts(pairs):
        verdict(text, value, limit)
    if verdicts:
        lines += ["", f"Targets ({shape.targets}):", ""] + verdicts
    return lines


def load_text():
    return ", ".join(f"{x:.2f}" for x in os.getloadavg())


def report(shapes, results, failures, notes, runs):
    lines = [
        f"Times in seconds: median of {runs} runs (min-max). Ratio: tool median over "
        "script median (min-max of the ratios of runs made side by side); for the dry "
        "run, dry run over real run. RSS ratio: the tool's largest peak resident size over "
        "the script's (the dry run's over the real run's).",
    ]
    for shape in shapes:
        rows = [r for r in results if r["shape"] == shape.name]
        if not rows:
            continue
        lines += ["", f"## Shape {shape.name}", ""] + shape.report(rows)
    if notes:
        lines += ["", "## Notes", ""] + [f"- {note}" for note in notes]
    if failures:
        lines += ["", "## Failures", ""]
        for failure in failures:
            message = failure["message"].strip().splitlines()
            lines.append(f"- {failure['case']}: {message[0] if message else ''}")
            lines += [f"      {line[:300]}" for line in message[1:12]]
    return "\n".join(lines) + "\n"
