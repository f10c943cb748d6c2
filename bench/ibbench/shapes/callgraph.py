"""The callgraph shape: procedures that each call the two before them; `mdprune -p P1`.
Only what this shape generates, runs and reports; it runs programs only through Bench."""

from . import register
from .base import CREATE_COMMIT_EVERY, SchemaShape


def callgraph_sql(n):
    """Procedures P1 .. Pn, each P<i> calling P<i-1> and P<i-2> (one through
    execute procedure, the other through select, by turns)."""
    out = ["set autoddl off;", "set term ^;",
           "create procedure P1 returns (n integer) as begin\n  n = 1;\n  suspend;\nend^"]
    if n >= 2:
        out.append("create procedure P2 returns (n integer) as begin\n"
                   "  select n from P1 into :n;\n  suspend;\nend^")
    for i in range(3, n + 1):
        if i % 2:
            calls = (f"  execute procedure P{i - 1} returning_values :a;\n"
                     f"  select n from P{i - 2} into :b;\n")
        else:
            calls = (f"  select n from P{i - 1} into :a;\n"
                     f"  execute procedure P{i - 2} returning_values :b;\n")
        out.append(f"create procedure P{i} returns (n integer) as\n"
                   "  declare variable a integer;\n  declare variable b integer;\nbegin\n"
                   f"{calls}  n = a - b;\n  suspend;\nend^")
        if i % CREATE_COMMIT_EVERY == 0:
            out.append("commit^")
    out += ["set term ;^", "commit;"]
    return "\n".join(out) + "\n"


@register
class Callgraph(SchemaShape):
    name = "callgraph"
    order = 30
    text = "procedures P1 .. PN, P<i> calling P<i-1> and P<i-2>; `mdprune -p P1`"
    targets = ("mdprune at most 1.3 times the script's time, its peak RSS at most twice "
               "isql's")
    limits = (("ratio", "time ratio", 1.3), ("rss_ratio", "RSS ratio", 2.0))
    objects = ["-p", "P1"]
    dropped_kinds = "p"

    def sql(self, n):
        return callgraph_sql(n)

    def generated(self, n):
        return {"p": n}
