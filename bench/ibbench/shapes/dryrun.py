"""The dryrun shape: mdprune -dryrun against the real run of the same command.
Only what this shape runs and reports; it runs programs only through Bench."""

import os

from ..report import summarise
from ..runner import BenchError, drop_statements, tree_entries
from . import register
from .base import DerivedShape


@register
class Dryrun(DerivedShape):
    name = "dryrun"
    order = 50
    option = "-dryrun"
    on_option = "dryrun_on"
    text = ("the command of the mixed and wide shapes, with `-dryrun` (\"dry\") and "
            "without (\"real\"); ratio: dry over real")
    targets = "the dry run's time and peak RSS no more than the real run's"
    columns = ("dry run", "real run")
    limits = (("ratio", "time ratio", 1.0), ("rss_ratio", "RSS ratio", 1.0))

    def case(self, bench, mode, template):
        """mdprune's dry run against its real run, with the command of the
        template's shape."""
        base = template.shape
        objects = base.objects
        real, path = bench.run_mdprune(objects, mode, template, "the untimed first real run")
        statements = drop_statements(real.out, template.constraint_tables)
        after, wrong = bench.check_first_drop(base, mode, template, path, statements,
                                              "mdprune's untimed first real run")
        if wrong:
            text = f"the real run's result is not the expected one: {wrong}"
            if base.name in bench.options.shapes:
                # The base shape's own case reports it as a failure.
                bench.notes.append(f"dryrun ({base.name}) N={template.n} {mode}: {text}")
            else:
                bench.fail(f"dryrun {base.name} {mode}, N = {template.n}",
                           text + "; measured all the same")
        os.unlink(path)
        dry, path = bench.run_mdprune(objects, mode, template, "the untimed first dry run",
                                      dry=True)
        bench.check_census(mode, path, template.census, "mdprune -dryrun's untimed first run")
        bench.check_no_limbo(mode, path, "mdprune -dryrun's untimed first run")
        os.unlink(path)
        real_entries, _ = tree_entries(real.out)
        dry_entries, dry_others = tree_entries(dry.out)
        if dry_entries != real_entries:
            raise BenchError(f"the dry run's tree holds {len(dry_entries)} objects, the real "
                             f"run's {len(real_entries)}, or other ones")
        extra = [line for line in dry_others if line != "dropping metadata: "]
        if extra:
            bench.notes.append(f"dryrun {base.name} N={template.n} {mode}: the dry run also "
                               f"printed: " + " | ".join(extra[:3]))

        def dry_side(what):
            result, path = bench.run_mdprune(objects, mode, template, what, dry=True)
            bench.check_census(mode, path, template.census, f"mdprune -dryrun's {what}")
            os.unlink(path)
            return result

        def real_side(what):
            result, path = bench.run_mdprune(objects, mode, template, what)
            bench.check_census(mode, path, after, f"mdprune's {what}")
            os.unlink(path)
            return result

        dry_runs, real_runs = bench.alternate(dry_side, real_side)
        record = summarise(self.name, "mdprune -dryrun", mode, template.n, len(statements),
                           dry_runs, real_runs)
        record["base"] = base.name
        if wrong:
            record["wrong"] = wrong
            record["expected_statements"] = base.expected_statements(template.n)
        bench.record(self, record)
