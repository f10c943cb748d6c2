"""The recreate shape: mdprune -recreate FILE against the same run without it.
Only what this shape runs and reports; it runs programs only through Bench."""

import os

from ..report import summarise
from ..runner import BenchError, drop_statements
from . import register
from .base import DerivedShape


@register
class Recreate(DerivedShape):
    name = "recreate"
    order = 60
    option = "-recreate"
    on_option = "recreate_on"
    text = ("the command of the mixed, wide and callgraph shapes, with `-recreate FILE` "
            "and without; ratio: with over without")
    targets = "the run with -recreate at most 1.3 times the run without it"
    columns = ("-recreate", "without")
    limits = (("ratio", "time ratio", 1.3),)

    def case(self, bench, mode, template):
        """mdprune with -recreate against the same run without it, with the
        command of the template's shape."""
        base = template.shape
        objects = base.objects
        real, path = bench.run_mdprune(objects, mode, template, "the untimed first run")
        statements = drop_statements(real.out, template.constraint_tables)
        after, wrong = bench.check_first_drop(base, mode, template, path, statements,
                                              "mdprune's untimed first run")
        if wrong:
            bench.notes.append(f"recreate ({base.name}) N={template.n} {mode}: the run's "
                               f"result is not the expected one: {wrong}")
        os.unlink(path)
        script_path = os.path.join(bench.work, "recreate.sql")

        def recreate_side(what):
            result, path = bench.run_mdprune(objects, mode, template, what,
                                             recreate=script_path)
            bench.check_census(mode, path, after, f"mdprune -recreate's {what}")
            os.unlink(path)
            if not os.path.exists(script_path):
                raise BenchError(f"mdprune -recreate wrote no script in its {what}")
            os.unlink(script_path)
            return result

        def real_side(what):
            result, path = bench.run_mdprune(objects, mode, template, what)
            bench.check_census(mode, path, after, f"mdprune's {what}")
            os.unlink(path)
            return result

        recreate_runs, real_runs = bench.alternate(recreate_side, real_side)
        record = summarise(self.name, "mdprune -recreate", mode, template.n,
                           len(statements), recreate_runs, real_runs)
        record["base"] = base.name
        if wrong:
            record["wrong"] = wrong
            record["expected_statements"] = base.expected_statements(template.n)
        bench.record(self, record)
