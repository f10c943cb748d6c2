#!/usr/bin/env python3
"""Checks one mdprune run's -report file (and -graph file) against the drop
tree that the run printed on standard output, for scripts/real-schemas.sh.

    scripts/check_report.py --output OUT --report F.json [--graph F.dot]
                            --exit-code N [--dry-run] [--expect-refused]

OUT is the run's standard output as written (CR LF line ends, or LF). The
checks:
  - every tree line (a name and a kind tag, indented by steps of three
    blanks; the headings of "*" aside) is a node, in the order printed, and
    every node a tree line: the same kinds, names, depths and parents;
  - each node's parent has an edge to it, and every edge joins two nodes;
  - the results fit the run: "would be dropped" only in a dry run and
    "dropped" only outside one, "unfinished" only when the run failed; a
    refused node carries the server's message, printed after its tree
    line, with its SQLCODE and error code; a kept one says why, as the
    output does; the report's exit code, verdict and dry run are the run's;
  - a dry run's report has dry_run_refusal exactly when its exit code is
    2 (-apply's may lack it: its steps say why), and then its message lines and last line are the output's last
    lines;
  - with --graph: one graph node per report node, labelled with its tree
    text;
  - with --expect-refused: at least one node is refused, and none dropped.
Prints one line: what matched, or the first problems. Exit code 0 when
every check passed, 1 when one failed, 2 when a file cannot be read.
Python 3 and its standard library only.
"""

import argparse
import json
import re
import sys

# A tree line: the indent, the name as shown, the kind's tag.
TREE_LINE = re.compile(r"^((?:   )*)(\S.*) (\([a-z]+\))$")
# Problems shown at most; the rest are counted.
SHOWN_PROBLEMS = 12


def as_text(data):
    """The bytes of the output as the report writes names: UTF-8, each byte
    that is no part of a valid sequence as the character of its value."""
    text = data.decode("utf-8", errors="surrogateescape")
    return "".join(chr(ord(c) - 0xDC00) if 0xDC80 <= ord(c) <= 0xDCFF else c for c in text)


def console_form(text):
    """A text as the console prints it: line ends, tabs and other control
    characters as escapes."""
    out = []
    for c in text:
        if c == "\r":
            out.append("\\r")
        elif c == "\n":
            out.append("\\n")
        elif c == "\t":
            out.append("\\t")
        elif ord(c) < 0x20 or ord(c) == 0x7F:
            out.append("\\x%02X" % ord(c))
        else:
            out.append(c)
    return "".join(out)


def quote_part(part):
    if "." not in part and '"' not in part:
        return part
    return '"' + part.replace('"', '""') + '"'


def shown(node):
    """The node's name as its tree line shows it."""
    if node.get("table"):
        return quote_part(node["table"]) + "." + quote_part(node["name"])
    return node["name"]


def tree_lines(lines):
    """The tree lines of the output: (line number, depth, shown name, tag,
    index of the parent tree line or None)."""
    found = []
    # The latest tree line at each depth; a "*" heading is no node.
    latest = {}
    for number, line in enumerate(lines):
        match = TREE_LINE.match(line)
        if not match:
            continue
        depth = len(match.group(1)) // 3 + 1
        name, tag = match.group(2), match.group(3)
        for deeper in [d for d in latest if d >= depth]:
            del latest[deeper]
        if depth == 1 and name == "*":
            latest[1] = None
            continue
        parent = latest.get(depth - 1) if depth > 1 else None
        latest[depth] = len(found)
        found.append((number, depth, name, tag, parent))
    return found


def check(args, out_lines, report, graph):
    problems = []
    nodes = report.get("nodes", [])
    tree = tree_lines(out_lines)
    if len(tree) != len(nodes):
        problems.append("%d tree lines but %d nodes" % (len(tree), len(nodes)))
    for i, (node, line) in enumerate(zip(nodes, tree)):
        number, depth, name, tag, parent = line
        where = "node %d (output line %d, %s %s)" % (i, number + 1, name, tag)
        if console_form(shown(node)) != name or node.get("kind") != tag:
            problems.append("%s: the report has %s %s" % (where, shown(node), node.get("kind")))
        if node.get("depth") != depth:
            problems.append("%s: depth %s in the report, %d in the tree" %
                            (where, node.get("depth"), depth))
        if node.get("parent") != parent:
            problems.append("%s: parent %s in the report, %s in the tree" %
                            (where, node.get("parent"), parent))

    edges = report.get("edges", [])
    edge_set = set()
    for edge in edges:
        if (not isinstance(edge, list) or len(edge) != 2 or
                not all(isinstance(e, int) and 0 <= e < len(nodes) for e in edge)):
            problems.append("edge %s joins no two nodes" % (edge,))
        else:
            edge_set.add(tuple(edge))
    for i, node in enumerate(nodes):
        if node.get("parent") is not None and (node["parent"], i) not in edge_set:
            problems.append("node %d (%s): no edge from its parent %s" %
                            (i, shown(node), node["parent"]))

    # What the run's end says about every node.
    dry = args.dry_run
    allowed = {"restored", "kept", "refused", "would be dropped" if dry else "dropped"}
    if args.exit_code != 0:
        allowed.add("unfinished")
    verdicts = {0: "dry run would commit" if dry else "passed",
                2: "dry run would not commit" if dry else "failed"}
    verdict = verdicts.get(args.exit_code, "exit %d" % args.exit_code)
    if report.get("exit_code") != args.exit_code:
        problems.append("exit code %s in the report, %d of the run" %
                        (report.get("exit_code"), args.exit_code))
    if report.get("verdict") != verdict:
        problems.append("verdict %r in the report, %r for the run" % (report.get("verdict"), verdict))
    if report.get("dry_run") is not dry:
        problems.append("dry_run %r in the report" % (report.get("dry_run"),))
    counts = {}
    for node in nodes:
        counts[node.get("result")] = counts.get(node.get("result"), 0) + 1
    results = report.get("results") or {}
    if {k: v for k, v in results.items() if v} != counts:
        problems.append("results %r in the report, %r counted from its nodes" % (results, counts))
    out_set = set(out_lines)
    for i, node in enumerate(nodes):
        result = node.get("result")
        where = "node %d (%s %s)" % (i, shown(node), node.get("kind"))
        if result not in allowed:
            problems.append("%s: result %r after a run with exit code %d%s" %
                            (where, result, args.exit_code, " (dry run)" if dry else ""))
        if result == "refused":
            message = node.get("message")
            if not message or not isinstance(node.get("sqlcode"), int) or \
                    not isinstance(node.get("gdscode"), int) or node["gdscode"] == 0:
                problems.append("%s: refused without the server's message and codes" % where)
            elif i < len(tree):
                # The message follows the tree line, before any other line.
                first = tree[i][0] + 1
                printed = out_lines[first:first + len(message)]
                if printed != [console_form(line) for line in message]:
                    problems.append("%s: the report's message %s is not the output's %s" %
                                    (where, message, printed))
        if result == "kept":
            why = node.get("why")
            said = console_form(shown(node)) + " " + str(node.get("kind")) + " not dropped: "
            if not why:
                problems.append("%s: kept, and no why" % where)
            elif why != "no statement" and console_form(why) not in out_set and not any(
                    line.startswith(said + console_form(why)) for line in out_lines):
                problems.append("%s: kept because %r, which the output does not say" %
                                (where, why))

    refusal = report.get("dry_run_refusal")
    if refusal is not None and not dry:
        problems.append("dry_run_refusal in the report of a run that is no dry run")
    elif dry and (refusal is not None) != (args.exit_code == 2) and "apply" not in report:
        problems.append("dry_run_refusal %s in the report of a dry run with exit code %d" %
                        ("given" if refusal is not None else "missing", args.exit_code))
    elif refusal is not None:
        said = [console_form(line) for line in refusal.get("message", [])]
        said.append(console_form(refusal.get("last_line", "")))
        # The output's last line ends in a line end: no line after it.
        ended = out_lines[:-1] if out_lines and out_lines[-1] == "" else out_lines
        printed = ended[-len(said):]
        if printed != said:
            problems.append("dry_run_refusal says %s, the output ends %s" % (said, printed))

    if graph is not None:
        labels = re.findall(r'^  n(\d+) \[label="((?:[^"\\]|\\.)*)"', graph, re.M)
        if len(labels) != len(nodes):
            problems.append("%d graph nodes but %d report nodes" % (len(labels), len(nodes)))
        for number, label in labels:
            i = int(number)
            if i >= len(nodes):
                problems.append("graph node n%d has no report node" % i)
                continue
            text = shown(nodes[i]) + " " + str(nodes[i].get("kind"))
            quoted = text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n")
            if not label.startswith(quoted + "\\n"):
                problems.append("graph node n%d: label %r, not %r" % (i, label, text))

    results = [node.get("result") for node in nodes]
    if args.expect_refused:
        if "refused" not in results:
            problems.append("no node is refused")
        if "dropped" in results or "would be dropped" in results:
            problems.append("%d nodes dropped where every drop should be refused" %
                            (results.count("dropped") + results.count("would be dropped")))
    counts = ", ".join("%d %s" % (results.count(r), r) for r in sorted(set(results)))
    return problems, "%d nodes (%s), %d edges" % (len(nodes), counts or "none", len(edges))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--output", required=True)
    parser.add_argument("--report", required=True)
    parser.add_argument("--graph")
    parser.add_argument("--exit-code", type=int, required=True)
    parser.add_argument("--dry-run", action="store_true")
    parser.add_argument("--expect-refused", action="store_true")
    args = parser.parse_args()
    try:
        with open(args.output, "rb") as f:
            out_lines = [line[:-1] if line.endswith("\r") else line
                         for line in as_text(f.read()).split("\n")]
        with open(args.report, "rb") as f:
            report = json.loads(f.read().decode("utf-8"))
        graph = None
        if args.graph:
            with open(args.graph, "rb") as f:
                graph = f.read().decode("utf-8")
    except (OSError, ValueError) as e:
        print("cannot read the run's files: %s" % e)
        return 2
    problems, summary = check(args, out_lines, report, graph)
    if problems:
        more = len(problems) - SHOWN_PROBLEMS
        print("%s; %d problems: %s%s" % (summary, len(problems),
                                         "; ".join(problems[:SHOWN_PROBLEMS]),
                                         "; ... (%d more)" % more if more > 0 else ""))
        return 1
    print("%s match the tree lines; results fit exit code %d" % (summary, args.exit_code))
    return 0


if __name__ == "__main__":
    sys.exit(main())
