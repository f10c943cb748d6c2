"""What a shape is: the classes shape modules subclass; the case of a tool against the script.
It names no shape, and runs programs only through the runner's Bench."""

import os

from ..report import format_shape_row, shape_report, summarise
from ..runner import BenchError, drop_statements, statistics_statements

# Procedures are created in transactions of this many.
CREATE_COMMIT_EVERY = 500


class Shape:
    """What every shape has. A subclass sets the class attributes that
    differ, and is registered with @register of the registry."""

    name = None
    # Where it comes in the reports and in the default of --shapes.
    order = 0
    has_schema = False
    # What it generates and runs, for its report (one sentence, no stop).
    text = None
    # Its targets, for its report.
    targets = None
    # The two sides of its tables.
    columns = ("mdprune", "isql script")
    # The targets of each row: (figure of the record, what it is, limit).
    limits = ()
    # The option (its attribute in the parsed options) that lists its modes.
    modes_option = "shape_modes"
    # mdprune's option that its cases need; a binary whose usage text names
    # it not is skipped with a note.
    option = None

    def modes(self, options):
        return getattr(options, self.modes_option)

    def limits_of(self, record):
        """The targets of one of its records: its `limits` unless the shape
        has records of several kinds."""
        return self.limits

    def tools(self, options):
        """The tools whose binaries its cases run."""
        return ["mdprune"]

    def growth_verdicts(self, pairs):
        """Targets of the growth from one N to the next: (text, value, limit)."""
        return []

    def row(self, record):
        """A record as a row of its table, as progress prints it."""
        return format_shape_row(record)

    def report(self, rows):
        """Its section of the report, after the heading."""
        return [self.text + ".", ""] + shape_report(self, rows)

    def cases(self, bench, schema):
        """Its cases on the template of the schema shape `schema`: (label,
        function of the template that measures the case and records it)."""
        return []


class SchemaShape(Shape):
    """A shape of a schema of its own: the database that its own cases, and
    the derived shapes' cases, copy; and mdprune's command on it."""

    has_schema = True
    # Its sizes (N) when the command line has no option for them.
    default_sizes = ()
    # mdprune's words after the database and login.
    objects = ()
    # The kinds (census letters) of which nothing may be left once the
    # command has run.
    dropped_kinds = ""
    # Its command prints nothing (-silent): its statements come from
    # `statements` instead of the drop tree.
    silent = False
    # The script also runs once untimed, before the timed runs.
    untimed_script = False
    # The SQL dialect of its database.
    dialect = 1

    def sql(self, n):
        """The isql script that generates the schema of size n."""
        raise NotImplementedError

    def statements(self, n):
        """The drop statements of a silent command, in its order."""
        raise NotImplementedError

    def generated(self, n):
        """Counts (by census letter) that the generated schema must hold."""
        return {}

    def expected_statements(self, n):
        return n

    def expected_after(self, template):
        """The census of a database once the command, or its script, has run."""
        census = dict(template.census)
        for kind in self.dropped_kinds:
            census[kind] = 0
        return census

    def explain(self, found, after):
        """More words on a census `found` that differs from `after`."""
        return []

    def cases(self, bench, schema):
        o = bench.options
        if schema is not self or self.name not in o.shapes:
            return []
        cases = []
        for mode in self.modes(o):
            for tool in self.tools(o):
                cases.append((f"{self.name} {tool} {mode}",
                              lambda t, tool=tool, m=mode: self.compare(bench, tool, m, t)))
        return cases

    def compare(self, bench, tool, mode, template):
        """A tool against the plain script of the same statements."""
        n = template.n
        wrong = ""
        after = None
        if tool == "selstat":
            first, path = bench.run_selstat(mode, template, "the untimed first run")
            statements = statistics_statements(first.out)
            os.unlink(path)
        elif self.silent:
            # It prints no tree; the order is known.
            statements = self.statements(n)
        else:
            # An untimed first run gives the statements in the tool's order.
            first, path = bench.run_mdprune(self.objects, mode, template,
                                            "the untimed first run")
            statements = drop_statements(first.out, template.constraint_tables)
            after, wrong = bench.check_first_drop(self, mode, template, path, statements,
                                                  "mdprune's untimed first run")
            os.unlink(path)
        if self.untimed_script:
            # An untimed script run as well, as the first measurements did.
            _, path = bench.run_script(statements, mode, template, "the untimed first run")
            if tool == "mdprune":
                bench.check_census(mode, path, after, "the untimed first run of the script")
            os.unlink(path)

        def tool_side(what):
            nonlocal after, wrong
            if tool == "selstat":
                result, path = bench.run_selstat(mode, template, what)
            else:
                result, path = bench.run_mdprune(self.objects, mode, template, what)
                if self.silent and result.out:
                    raise BenchError(f"mdprune -silent printed, {what}:\n{result.out[-2000:]}")
                if after is None:
                    after, wrong = bench.check_first_drop(self, mode, template, path, None,
                                                          f"mdprune's {what}")
                else:
                    bench.check_census(mode, path, after, f"mdprune's {what}")
            os.unlink(path)
            return result

        def script_side(what):
            result, path = bench.run_script(statements, mode, template, what)
            if tool == "mdprune":
                if after is None:
                    bench.check_first_drop(self, mode, template, path, None,
                                           f"the script's {what}")
                else:
                    bench.check_census(mode, path, after, f"the script's {what}")
            os.unlink(path)
            return result

        tool_runs, script_runs = bench.alternate(tool_side, script_side)
        record = summarise(self.name, tool, mode, n, len(statements), tool_runs, script_runs)
        if tool == "mdprune":
            record["expected_statements"] = self.expected_statements(n)
        if wrong:
            record["wrong"] = wrong
            bench.fail(f"{self.name} {tool} {mode}, N = {n}",
                       f"mdprune's result is not the expected one, measured all the same: "
                       f"{wrong}")
        bench.record(self, record)


class DerivedShape(Shape):
    """A shape that measures a variant of the schema shapes' commands (an
    option of mdprune's added) on their templates."""

    # The option (its attribute in the parsed options) that lists the schema
    # shapes it runs on; without one, those of default_on.
    on_option = None
    default_on = ()

    def on(self, options):
        """The names of the schema shapes it runs on."""
        return getattr(options, self.on_option) if self.on_option else self.default_on

    def cases(self, bench, schema):
        o = bench.options
        if (self.name not in o.shapes or not o.supported.get(self.name)
                or schema.name not in self.on(o)):
            return []
        return [(f"{self.name} {schema.name} {mode}",
                 lambda t, m=mode: self.case(bench, m, t))
                for mode in self.modes(o)]

    def case(self, bench, mode, template):
        """Measures the variant on the template of a schema shape
        (template.shape) and records it."""
        raise NotImplementedError
