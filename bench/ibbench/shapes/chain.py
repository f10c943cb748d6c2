"""The chain shape: procedures that each select from the one before; `mdprune -silent -p P1`.
Only what this shape generates, runs and reports; it runs programs only through Bench."""

from . import register
from .base import CREATE_COMMIT_EVERY, SchemaShape


def chain_sql(n):
    """Procedures P1 .. Pn, each P<i> selecting from P<i-1>."""
    out = ["set autoddl off;", "set term ^;",
           "create procedure P1 returns (n integer) as begin\n  n = 1;\n  suspend;\nend^"]
    for i in range(2, n + 1):
        out.append(f"create procedure P{i} returns (n integer) as begin\n"
                   f"  select n from P{i - 1} into :n;\n  suspend;\nend^")
        if i % CREATE_COMMIT_EVERY == 0:
            out.append("commit^")
    out += ["set term ;^", "commit;"]
    return "\n".join(out) + "\n"


@register
class Chain(SchemaShape):
    name = "chain"
    order = 40
    text = "procedures P1 .. PN, P<i> selecting from P<i-1>; `mdprune -silent -p P1`"
    targets = "none set: time and peak RSS against the script's"
    objects = ["-silent", "-p", "P1"]
    dropped_kinds = "p"
    # -silent prints no tree; the order is known.
    silent = True

    def sql(self, n):
        return chain_sql(n)

    def statements(self, n):
        return [f"drop procedure P{i}" for i in range(n, 0, -1)]

    def generated(self, n):
        return {"p": n}
