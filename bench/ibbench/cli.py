"""The command line of bench/run: its options, their checks, and the run from start to report.
It measures nothing itself (the runner does) and formats no figures (the report does)."""

import argparse
import json
import os
import resource
import shutil
import signal
import sys
import tempfile
import time

from . import shapes
from .report import load_text, report
from .runner import (GFIX, ISQL, SERVER, TIME, TOP, Bench, BenchError, log, mdprune_knows,
                     use_engine)
from .shapes.apply import DEPENDENTS_PER_GROUP
from .shapes.mixed import OBJECTS_PER_GROUP

# The first line of --help.
DESCRIPTION = "Benchmark of mdprune and selstat against the plain isql script."


def sizes_option(parser, text, name, smallest, step=1):
    try:
        sizes = [int(s) for s in text.split(",")]
    except ValueError:
        parser.error(f"{name}: {text} is no list of numbers")
    for n in sizes:
        if n < smallest or n % step:
            parser.error(f"{name}: {n} is no multiple of {step} of at least {smallest}")
    return sizes


def list_option(parser, text, name, allowed):
    values = [v for v in text.split(",") if v]
    for v in values:
        if v not in allowed:
            parser.error(f"{name}: {v} is none of {','.join(allowed)}")
    return values


def main():
    names = shapes.names()
    schema_names = tuple(shape.name for shape in shapes.schema_shapes())
    parser = argparse.ArgumentParser(description=DESCRIPTION)
    parser.add_argument("--engine", default=os.environ.get("IBTOOLS_ENGINE", "3"),
                        choices=("3", "4", "5"),
                        help="the embedded engine: 3 (the system's Firebird 3), 4 or 5 "
                             "(PyPI's firebird-embedded, see testing/ENGINES.md); default "
                             "$IBTOOLS_ENGINE or 3. The server is Firebird 3's, so 4 and 5 "
                             "measure embedded mode only")
    parser.add_argument("--build", default=os.environ.get("BUILD_DIR"),
                        help="build folder holding mdprune/mdprune and selstat/selstat "
                             "(default build/, or build-fb4/, build-fb5/ for those engines)")
    parser.add_argument("--mdprune", help="mdprune binary (default: from --build)")
    parser.add_argument("--selstat", help="selstat binary (default: from --build)")
    parser.add_argument("--shapes", default=",".join(names),
                        help=f"what to measure (default {','.join(names)})")
    parser.add_argument("--sizes", default="250,1000,4000",
                        help="mixed shape: numbers of objects, multiples of 50 "
                             "(default 250,1000,4000)")
    parser.add_argument("--wide-sizes", default="2000,8000",
                        help="wide shape: numbers of procedures (default 2000,8000)")
    parser.add_argument("--callgraph-sizes", default="1500,3000",
                        help="callgraph shape: numbers of procedures (default 1500,3000)")
    parser.add_argument("--chain-sizes", default="2500,10000",
                        help="chain shape: numbers of procedures (default 2500,10000)")
    parser.add_argument("--apply-sizes", default="1000",
                        help="apply shape: numbers of dependents of the column, multiples "
                             f"of {DEPENDENTS_PER_GROUP} (default 1000)")
    parser.add_argument("--recreate-on", default="mixed,wide,callgraph",
                        help="recreate shape: the shapes whose command and sizes it uses "
                             "(default mixed,wide,callgraph)")
    parser.add_argument("--dryrun-on", default="mixed,wide,callgraph",
                        help="dryrun shape: the shapes whose command and sizes it uses "
                             "(default mixed,wide,callgraph)")
    parser.add_argument("--runs", type=int, default=5, help="timed runs of each (default 5)")
    parser.add_argument("--modes",
                        help="mixed shape: embedded, server or both (default both; "
                             "embedded with --engine 4 or 5)")
    parser.add_argument("--wide-modes",
                        help="wide shape: embedded, server or both (default both; "
                             "embedded with --engine 4 or 5)")
    parser.add_argument("--shape-modes", default="embedded",
                        help="the other shapes: embedded, server or both (default embedded)")
    parser.add_argument("--tools", default="mdprune,selstat",
                        help="mixed shape: mdprune, selstat or both (default both)")
    parser.add_argument("--timeout", type=float, default=300,
                        help="seconds one run may take (default 300)")
    parser.add_argument("--json", help="also write the figures to this file")
    parser.add_argument("--keep", action="store_true", help="keep the temporary folder")
    options = parser.parse_args()
    options.shapes = list_option(parser, options.shapes, "--shapes", names)
    options.dryrun_on = list_option(parser, options.dryrun_on, "--dryrun-on", schema_names)
    options.recreate_on = list_option(parser, options.recreate_on, "--recreate-on",
                                      schema_names)
    if options.build is None:
        options.build = os.path.join(
            TOP, "build" if options.engine == "3" else "build-fb" + options.engine)
    if options.modes is None:
        options.modes = "embedded,server" if options.engine == "3" else "embedded"
    options.modes = list_option(parser, options.modes, "--modes", ("embedded", "server"))
    options.shape_modes = list_option(parser, options.shape_modes, "--shape-modes",
                                      ("embedded", "server"))
    if options.wide_modes is None:
        options.wide_modes = "embedded,server" if options.engine == "3" else "embedded"
    options.wide_modes = list_option(parser, options.wide_modes, "--wide-modes",
                                     ("embedded", "server"))
    if options.engine != "3" and "server" in (options.modes + options.shape_modes
                                              + options.wide_modes):
        # Its databases would be made by the newer engine, which it refuses.
        parser.error("the server is Firebird 3's: with --engine 4 or 5 measure "
                     "embedded mode only")
    options.tools = list_option(parser, options.tools, "--tools", ("mdprune", "selstat"))
    options.sizes = {
        "mixed": sizes_option(parser, options.sizes, "--sizes", OBJECTS_PER_GROUP,
                              OBJECTS_PER_GROUP),
        "wide": sizes_option(parser, options.wide_sizes, "--wide-sizes", 1),
        "callgraph": sizes_option(parser, options.callgraph_sizes, "--callgraph-sizes", 2),
        "chain": sizes_option(parser, options.chain_sizes, "--chain-sizes", 1),
        "apply": sizes_option(parser, options.apply_sizes, "--apply-sizes",
                              DEPENDENTS_PER_GROUP, DEPENDENTS_PER_GROUP),
    }
    # A schema shape without an option of its own runs at its default sizes.
    for shape in shapes.schema_shapes():
        options.sizes.setdefault(shape.name, list(shape.default_sizes))
    options.mdprune = options.mdprune or os.path.join(options.build, "mdprune", "mdprune")
    options.selstat = options.selstat or os.path.join(options.build, "selstat", "selstat")
    if not 1 <= options.runs <= 20:
        parser.error("--runs must be between 1 and 20")
    use_engine(options.engine, options.build)
    for program in (ISQL, GFIX, TIME, SERVER):
        if shutil.which(program) is None:
            parser.error(f"{program} is missing (Debian packages firebird3.0-utils, "
                         "firebird3.0-server, time)")
    needed = set()
    for shape in shapes.ordered():
        if shape.name in options.shapes:
            needed.update(shape.tools(options))
    for tool in sorted(needed):
        binary = getattr(options, tool)
        if not os.access(binary, os.X_OK):
            parser.error(f"no {tool} binary at {binary}; build first or give --{tool}")

    # A tool that crashes (the chain shape's deep dependencies) writes no
    # core file into the current folder.
    resource.setrlimit(resource.RLIMIT_CORE, (0, resource.getrlimit(resource.RLIMIT_CORE)[1]))
    root = tempfile.mkdtemp(prefix="ibtools-bench-")
    bench = Bench(options, root, shapes.ordered())
    # A terminating signal unwinds through the finally below, so the server
    # is stopped whatever ends the run.
    for sig in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, lambda number, _frame: sys.exit(128 + number))
    started = time.monotonic()
    start_load = load_text()
    try:
        engine = ("Firebird 3, the system's" if options.engine == "3" else
                  f"Firebird {options.engine}, client library from "
                  f"{os.environ.get('LD_LIBRARY_PATH')}")
        log(f"engine: {engine}\nmdprune: {options.mdprune}\nselstat: {options.selstat}\n"
            f"folder: {root}")
        # Whether the binary has the option of each shape that needs one,
        # the shapes taken from the last: recreate's is asked before
        # dryrun's, as the notes have always come.
        options.supported = {}
        for shape in reversed(shapes.ordered()):
            if shape.option is None:
                continue
            options.supported[shape.name] = False
            if shape.name in options.shapes:
                options.supported[shape.name] = mdprune_knows(options.mdprune, shape.option)
                if not options.supported[shape.name]:
                    note = (f"{shape.name}: skipped: {options.mdprune} does not know "
                            f"{shape.option} (no line of its usage text names it)")
                    bench.notes.append(note)
                    log(note)
        bench.run()
    except BenchError as e:
        log(f"benchmark failed: {e}")
        return 1
    except KeyboardInterrupt:
        log("benchmark interrupted")
        return 130
    finally:
        bench.server.stop()
        if not options.keep:
            shutil.rmtree(root, ignore_errors=True)
    print(report(shapes.ordered(), bench.results, bench.failures, bench.notes, options.runs))
    print(f"Whole run: {time.monotonic() - started:.0f} s; load averages (1, 5, 15 min) "
          f"at the start {start_load}, at the end {load_text()}")
    if options.json:
        with open(options.json, "w") as f:
            json.dump({"results": bench.results, "failures": bench.failures,
                       "notes": bench.notes}, f, indent=1)
    return 1 if bench.failures else 0

