"""The wide shape: one table of many indices, many large procedures naming them; `mdprune -i *`.
Only what this shape generates, runs and reports; it runs programs only through Bench."""

from . import register
from .base import CREATE_COMMIT_EVERY, SchemaShape

# One table, this many plain indices, procedures of about this many
# characters of source; every WIDE_PLAN_EVERY-th names an index in a plan.
WIDE_INDICES = 40
WIDE_SOURCE_CHARS = 3000
WIDE_PLAN_EVERY = 10


def wide_index(k):
    return f"IX_W_{k:02d}"


def wide_planned_index(k):
    """The index that procedure k names in a plan, or None."""
    if k % WIDE_PLAN_EVERY:
        return None
    return (k // WIDE_PLAN_EVERY - 1) % WIDE_INDICES + 1


def wide_planned(n):
    return sum(1 for k in range(1, n + 1) if wide_planned_index(k) is not None)


def wide_procedure(k):
    """A procedure of about WIDE_SOURCE_CHARS characters that reads the table
    W: a few selects, and comments that name indices (a block of notes, and
    a line comment at each select). One of every WIDE_PLAN_EVERY names an
    index in a plan as well. Mostly comments, since compiling statements is
    what makes generating slow."""
    name = f"WP{k:05d}"
    x = WIDE_INDICES
    planned = wide_planned_index(k)
    head = [f"create procedure {name} (v integer) returns (n integer) as",
            "  declare variable m integer;",
            "begin",
            f"  /* {name}: counts of W for the nightly report."]
    body = ["  n = 0;"]
    if planned is not None:
        body += [f"  -- the plan keeps to {wide_index(planned)}, not {wide_index(planned % x + 1)}",
                 f"  select count(*) from W where C{planned:02d} = :v",
                 f"    plan (W index ({wide_index(planned)})) into :m;",
                 "  n = n + m;"]
    for j in range(8):
        column = (k * 7 + j * 3) % x + 1
        body += [f"  -- C{column:02d}: through {wide_index(column)} /* or "
                 f"{wide_index((column + 11) % x + 1)} */",
                 f"  select count(*) from W where C{column:02d} = :v + {j} into :m;",
                 "  n = n + m;"]
    tail = ["  suspend;", "end^"]
    size = sum(len(line) + 1 for line in head + body + tail) + len("  */\n")
    notes = []
    j = 0
    while size < WIDE_SOURCE_CHARS - 40:
        a, b = (k + j * 5) % x + 1, (k + j * 13 + 3) % x + 1
        line = (f"     note {j + 1}: lookups by C{a:02d} went through {wide_index(a)}; "
                f"{wide_index(b)} serves the monthly run")
        notes.append(line)
        size += len(line) + 1
        j += 1
    return "\n".join(head + notes + ["  */"] + body + tail)


def wide_sql(n):
    """One table W of WIDE_INDICES plain indices, and n procedures that read
    it (see wide_procedure)."""
    columns = ", ".join(f"C{k:02d} integer" for k in range(1, WIDE_INDICES + 1))
    out = ["set autoddl off;", f"create table W (ID integer, {columns});", "commit;"]
    out += [f"create index {wide_index(k)} on W (C{k:02d});" for k in range(1, WIDE_INDICES + 1)]
    out += ["commit;", "set term ^;"]
    for k in range(1, n + 1):
        out.append(wide_procedure(k))
        if k % CREATE_COMMIT_EVERY == 0:
            out.append("commit^")
    out += ["set term ;^", "commit;"]
    return "\n".join(out) + "\n"


@register
class Wide(SchemaShape):
    name = "wide"
    order = 20
    text = (f"one table, {WIDE_INDICES} plain indices, N procedures of about "
            f"{WIDE_SOURCE_CHARS} characters reading it, one of {WIDE_PLAN_EVERY} naming "
            "an index in a plan, all naming indices in comments; `mdprune -i *`")
    targets = ("mdprune at most 1.3 times the script's time, embedded and through the "
               "server, its peak RSS at most twice isql's; k times the procedures at most "
               "k times mdprune's time")
    limits = (("ratio", "time ratio", 1.3), ("rss_ratio", "RSS ratio", 2.0))
    modes_option = "wide_modes"
    objects = ["-i", "*"]
    dropped_kinds = "i"

    def sql(self, n):
        return wide_sql(n)

    def generated(self, n):
        return {"i": WIDE_INDICES, "p": n}

    def expected_statements(self, n):
        return WIDE_INDICES + wide_planned(n)

    def expected_after(self, template):
        # The indices, and the procedures that name one in a plan; those
        # that only name them in comments stay.
        census = super().expected_after(template)
        census["p"] -= wide_planned(template.n)
        return census

    def explain(self, found, after):
        if found["p"] < after["p"]:
            return [f"{after['p'] - found['p']} of the procedures it dropped "
                    "name an index in comments only"]
        return []

    def growth_verdicts(self, pairs):
        return [(f"wide {x['n']} -> {y['n']} {x['mode']}, growth of mdprune's time",
                 y["tool_median"] / x["tool_median"], y["n"] / x["n"])
                for x, y in pairs]
