"""The apply shape: a column under N dependents, changed by `mdprune -apply CHANGE -column T.C`.
Only what this shape generates, runs and reports; it runs programs only through Bench."""

import os
import re

from ..report import summarise
from ..runner import TREE_LINE, BenchError, drop_statements
from . import register
from .base import SchemaShape

# The schema of N dependents holds N / DEPENDENTS_PER_GROUP groups (see
# group_sql), all on the column C of the one table T, which holds ROWS rows.
DEPENDENTS_PER_GROUP = 20
ROWS = 1000
# The changes: one that every dependent survives, one that breaks them all.
WIDEN = "alter table T alter C type bigint;\n"
BREAK = "alter table T drop C;\n"
# The line that a run that put everything back ends with.
NOTHING_CHANGED = "nothing was changed: the database is as it was before the run"
# The statements of the re-create script lie between these.
SCRIPT_START = "SET AUTODDL ON;\n"
SCRIPT_END = "COMMIT WORK;\n"

# What the runs must leave of the catalog besides the census: T's columns
# in their order, C's type, and the counts of privileges, comments,
# dependencies and check constraints. Each row is "FP key value". The
# privileges on domains (object type 9) that are gone are not counted:
# Firebird 3 keeps the owner's rows on the implicit domains of some dropped
# objects, the script's drops as mdprune's.
FINGERPRINT_QUERY = """set heading off;
select 'FP field ' || trim(rdb$field_name) from rdb$relation_fields
  where rdb$relation_name = 'T' order by rdb$field_position;
select 'FP type ' || f.rdb$field_type || ':' || coalesce(f.rdb$field_scale, 0)
  from rdb$relation_fields r join rdb$fields f on f.rdb$field_name = r.rdb$field_source
  where r.rdb$relation_name = 'T' and r.rdb$field_name = 'C';
select 'FP privileges ' || count(*) || ':' || count(distinct trim(rdb$user) || ':'
  || trim(rdb$relation_name) || ':' || trim(coalesce(rdb$field_name, '')) || ':'
  || rdb$privilege) from rdb$user_privileges p
  where p.rdb$object_type <> 9 or exists (select 1 from rdb$fields f
    where f.rdb$field_name = p.rdb$relation_name);
select 'FP comments ' || count(*) from (
  select rdb$description d from rdb$relations where rdb$description is not null
  union all select rdb$description from rdb$relation_fields
    where rdb$description is not null
  union all select rdb$description from rdb$procedures where rdb$description is not null
  union all select rdb$description from rdb$procedure_parameters
    where rdb$description is not null
  union all select rdb$description from rdb$triggers where rdb$description is not null
  union all select rdb$description from rdb$indices where rdb$description is not null);
select 'FP dependencies ' || count(*) from rdb$dependencies;
select 'FP checks ' || count(*) from rdb$check_constraints;
"""
# C's type in FINGERPRINT_QUERY's terms, before and after the widening, and
# in the extract.
INTEGER_TYPE, BIGINT_TYPE = "8:0", "16:0"
EXTRACT_INTEGER, EXTRACT_BIGINT = "        C INTEGER,", "        C BIGINT,"


def group_sql(g):
    """The 20 dependents of C of group g, with privileges and comments:
    7 views (a chain of three, one on a fan view, a self-join, one with a
    check option), 8 procedures (on the table, on the views, calling each
    other), 2 triggers, a check constraint, an index and a computed column
    of T."""
    s = f"{g:04d}"
    out = []
    a = out.append
    a(f"create view AV{s}_1 (id, c) as select id, c from T where c >= {g};")
    a(f"create view AV{s}_2 (id, c) as select id, c from AV{s}_1 where c < 100000;")
    a(f"create view AV{s}_3 (id, c2) as select id, c * 2 from AV{s}_2;")
    a(f"create view AV{s}_4 (id, c, b) as select id, c, b from T where b = {g};")
    a(f"create view AV{s}_5 (id, total) as "
      f"select a.id, a.c + b.c from T a join T b on b.id = a.id + {g};")
    a(f"create view AV{s}_6 (c, n) as select c, count(*) from AV{s}_4 group by c;")
    a(f"create view AV{s}_7 (id, b, c) as select id, b, c from T where b = {g} "
      f"with check option;")
    a(f"alter table T add CC{s} computed by (c + {g});")
    a(f"alter table T add constraint CK_T_{s} check (c is null or c > -{g}000000);")
    a(f"create index IX_T_{s} on T (c, b);" if g % 2 else
      f"create descending index IX_T_{s} on T (c);")
    a("set term ^;")
    a(f"create procedure AP{s}_1 (v integer) returns (n integer) as begin\n"
      f"  select count(*) from T where c = :v into :n;\n  suspend;\nend^")
    a(f"create procedure AP{s}_2 returns (n bigint) as begin\n"
      f"  select sum(c2) from AV{s}_3 into :n;\n  suspend;\nend^")
    a(f"create procedure AP{s}_3 (v integer) returns (n integer) as begin\n"
      f"  execute procedure AP{s}_1 (:v) returning_values :n;\n  suspend;\nend^")
    a(f"create procedure AP{s}_4 returns (id integer, c integer) as begin\n"
      f"  for select id, c from AV{s}_2 into :id, :c do suspend;\nend^")
    a(f"create procedure AP{s}_5 (v integer) as\n  declare m integer;\nbegin\n"
      f"  update T set c = :v where id = :v;\n  select max(c) from T into :m;\nend^")
    a(f"create procedure AP{s}_6 returns (n integer) as begin\n"
      f"  select count(*) from AV{s}_6 into :n;\n  suspend;\nend^")
    a(f"create procedure AP{s}_7 returns (n integer) as begin\n"
      f"  select max(c) from AP{s}_4 into :n;\n  suspend;\nend^")
    a(f"create procedure AP{s}_8 (v integer) returns (n integer) as begin\n"
      f"  select n from AP{s}_3 (:v) into :n;\n  suspend;\nend^")
    a(f"create trigger AT{s}_BI for T before insert as begin\n"
      f"  if (new.c < -{g}) then new.c = 0;\nend^")
    a(f"create trigger AT{s}_BU for T before update as begin\n"
      f"  if (new.c <> old.c) then new.b = coalesce(new.b, 0);\nend^")
    a("set term ;^")
    a(f"comment on view AV{s}_1 is 'rows of group {s}';")
    a(f"comment on view AV{s}_4 is 'group {s} by b';")
    a(f"comment on column T.CC{s} is 'c shifted by {g}';")
    a(f"comment on index IX_T_{s} is 'lookups of group {s}';")
    a(f"comment on procedure AP{s}_1 is 'count of c in group {s}';")
    a(f"comment on procedure parameter AP{s}_1.V is 'the value counted';")
    a(f"comment on trigger AT{s}_BI is 'no c below -{g}';")
    a(f"grant select on AV{s}_1 to BENCH_READER;")
    a(f"grant select on AV{s}_4 to BENCH_READER;")
    a(f"grant execute on procedure AP{s}_1 to BENCH_READER;")
    a(f"grant execute on procedure AP{s}_3 to BENCH_READER;")
    a(f"grant select, update on T to procedure AP{s}_5;")
    a(f"grant execute on procedure AP{s}_1 to procedure AP{s}_3;")
    a("commit;")
    return "\n".join(out) + "\n"


def apply_sql(n):
    """The table T (ID, B, C) of ROWS rows and the n dependents of C."""
    out = ["create table T (ID integer not null primary key, B integer, C integer);",
           "commit;",
           "set term ^;",
           "execute block as\n  declare i integer = 1;\nbegin\n"
           f"  while (i <= {ROWS}) do\n  begin\n"
           "    insert into T (ID, B, C) values (:i, mod(:i, 50), :i);\n"
           "    i = i + 1;\n  end\nend^",
           "set term ;^",
           "commit;"]
    return "\n".join(out) + "\n" + "".join(
        group_sql(g) for g in range(1, n // DEPENDENTS_PER_GROUP + 1))


def split_output(out):
    """mdprune -apply's output: (the drop tree, heading included, as the
    runner's drop_statements reads it; the lines after it)."""
    lines = [line for line in out.split("\r\n") if line]
    try:
        start = lines.index("dropping metadata: ")
    except ValueError:
        raise BenchError("mdprune -apply printed no drop tree:\n" + out[-2000:]) from None
    end = start + 1
    while end < len(lines) and re.fullmatch(TREE_LINE, lines[end]):
        end += 1
    return "\r\n".join(lines[start:end]) + "\r\n", lines[end:]


def differ_lines(lines):
    """The lines of mdprune's check of what came back that name an object
    whose definition differs from the one read before the drops."""
    return [line for line in lines if line.endswith(" differs from its definition before "
                                                    "the run")]


@register
class Apply(SchemaShape):
    name = "apply"
    order = 70
    option = "-apply"
    dialect = 3
    text = (f"one table T of {ROWS} rows, N dependents of its column C (per "
            f"{DEPENDENTS_PER_GROUP}: 7 views, 8 procedures, 2 triggers, a check constraint, "
            "an index, a computed column; privileges, comments), dialect 3; "
            "`mdprune -apply CHANGE -column T.C` against one isql script of the same drops, "
            "the change and the re-create script's creates; a change that passes (`alter "
            "table T alter C type bigint`) and one that breaks every dependent (`alter table "
            "T drop C`), whose script is the drops, the change and a rollback")
    targets = ("a change that passes at most 1.3 times the script's time, one that fails "
               "at most twice the script's (drops, change, rollback)")
    limits_passes = (("ratio", "time ratio", 1.3),)
    limits_fails = (("ratio", "time ratio", 2.0),)
    objects = ["-column", "T.C"]

    def sql(self, n):
        return apply_sql(n)

    def generated(self, n):
        groups = n // DEPENDENTS_PER_GROUP
        # T's primary key has an index and a constraint of its own.
        return {"v": 7 * groups, "p": 8 * groups, "i": groups + 1, "c": groups + 1}

    def limits_of(self, record):
        return self.limits_passes if record["variant"] == "passes" else self.limits_fails

    def cases(self, bench, schema):
        o = bench.options
        if (schema is not self or self.name not in o.shapes
                or not o.supported.get(self.name)):
            return []
        cases = []
        for mode in self.modes(o):
            cases.append((f"apply mdprune {mode}",
                          lambda t, m=mode: self.measure(bench, m, t, passes=True)))
            cases.append((f"apply failing mdprune {mode}",
                          lambda t, m=mode: self.measure(bench, m, t, passes=False)))
        return cases

    def measure(self, bench, mode, template, passes):
        """mdprune -apply against the plain script, with the change that
        passes or the one that fails, and records it."""
        n = template.n
        change = os.path.join(bench.work, "widen.sql" if passes else "break.sql")
        with open(change, "w") as f:
            f.write(WIDEN if passes else BREAK)
        recreate = os.path.join(bench.work, "apply-recreate.sql")
        # What the runs must leave: the template's catalog, C widened by the
        # change that passes.
        expected = bench.query("embedded", template.path, FINGERPRINT_QUERY, "FP",
                               template.dialect)
        if ("type", INTEGER_TYPE) not in expected:
            raise BenchError(f"the template's C is not an integer column: {expected}")
        if passes:
            expected = [("type", BIGINT_TYPE) if row == ("type", INTEGER_TYPE) else row
                        for row in expected]
        template_extract = bench.extract("embedded", template.path)
        wrong = ""

        def tool_run(what):
            """One run of mdprune; its result checked by its output and the
            catalog's fingerprint. Returns the run, its database and the
            lines of its output after the tree."""
            nonlocal wrong
            if os.path.exists(recreate):
                os.unlink(recreate)
            result, path = bench.run_mdprune(self.objects, mode, template, what,
                                             recreate=recreate, apply=change,
                                             exits=(0, 1) if passes else (2,))
            tree, tail = split_output(result.out)
            problem = self.check_output(n, result.exit_code, tail, passes)
            self.check_fingerprint(bench, mode, path, template, expected,
                                   f"mdprune -apply's {what}")
            if problem and not wrong:
                wrong = problem
            return result, path, tree

        # The untimed first run: the tree gives the drops, the re-create
        # script the creates; the catalog it leaves is checked whole.
        first, path, tree = tool_run("the untimed first run")
        statements = drop_statements(tree, template.constraint_tables)
        if len(set(statements)) != len(statements) or len(statements) != n:
            raise BenchError(f"mdprune -apply's untimed first run gave {len(statements)} "
                             f"drop statements ({len(set(statements))} different ones), "
                             f"not {n}")
        tool_extract = bench.extract(mode, path)
        os.unlink(path)
        if passes:
            widened = [EXTRACT_BIGINT if line == EXTRACT_INTEGER else line
                       for line in template_extract]
            if widened == template_extract:
                raise BenchError("the template's extract has no line "
                                 f"{EXTRACT_INTEGER.strip()!r}")
            self.check_extract(sorted(widened), tool_extract,
                               "mdprune -apply's untimed first run")
            with open(recreate, encoding="latin-1") as f:
                creates = script_creates(f.read())
            text = ("set autoddl off;\n" + "".join(s + ";\n" for s in statements) + WIDEN
                    + creates + "commit;\n")
        else:
            self.check_extract(template_extract, tool_extract,
                               "mdprune -apply's untimed first run")
            text = ("set autoddl off;\n" + "".join(s + ";\n" for s in statements) + BREAK
                    + "rollback;\n")
        # The script once untimed as well: both sides must leave the same.
        _, path = bench.run_script(None, mode, template, "the untimed first run", text=text)
        self.check_extract(tool_extract, bench.extract(mode, path),
                           "the script's untimed first run (against mdprune's)")
        os.unlink(path)

        def tool_side(what):
            result, path, _ = tool_run(what)
            os.unlink(path)
            return result

        def script_side(what):
            result, path = bench.run_script(None, mode, template, what, text=text)
            self.check_fingerprint(bench, mode, path, template, expected,
                                   f"the script's {what}")
            os.unlink(path)
            return result

        tool_runs, script_runs = bench.alternate(tool_side, script_side)
        if os.path.exists(recreate):
            os.unlink(recreate)
        record = summarise(self.name, "mdprune -apply", mode, n, len(statements),
                           tool_runs, script_runs)
        record["variant"] = "passes" if passes else "fails"
        if wrong:
            record["wrong"] = wrong
            record["expected_statements"] = n
            bench.fail(f"apply{'' if passes else ' failing'} mdprune {mode}, N = {n}",
                       f"mdprune's result is not the expected one, measured all the same: "
                       f"{wrong}")
        bench.record(self, record)

    def check_output(self, n, exit_code, tail, passes):
        """What mdprune printed after the tree. A line of its own check that
        names an object as changed, while the catalog holds what it should
        (checked apart), makes the result wrong: returned as text. Anything
        else unexpected ends the case."""
        differ = differ_lines(tail)
        if passes:
            summary = (f"applied: 1 statement of the change; {n} objects re-created, "
                       "0 defined by the change")
            others = [line for line in tail if line not in differ]
            if others != [summary] or exit_code != (1 if differ else 0):
                raise BenchError(f"mdprune -apply ended with exit {exit_code} and:\n"
                                 + "\n".join(tail[-20:]))
        else:
            failed = [line for line in tail
                      if " cannot be re-created after the change: " in line]
            if len(failed) != n:
                raise BenchError(f"mdprune -apply reported {len(failed)} dependents that "
                                 f"cannot be re-created after the change, not {n}")
            if not differ and tail[-1] != NOTHING_CHANGED:
                raise BenchError("mdprune -apply's last line is not "
                                 f"{NOTHING_CHANGED!r}:\n" + "\n".join(tail[-20:]))
        if not differ:
            return ""
        problem = (f"its own check named {len(differ)} objects as differing from their "
                   f"definitions before the run ({differ[0]}, ...), though the catalog "
                   "holds what it should")
        if not passes:
            problem += f"; its last line: {tail[-1]}"
        return problem

    def check_fingerprint(self, bench, mode, path, template, expected, what):
        census = bench.census(mode, path, template.dialect)
        if census != template.census:
            raise BenchError(f"{what} left the census {census}, not {template.census}")
        found = bench.query(mode, path, FINGERPRINT_QUERY, "FP", template.dialect)
        if found != expected:
            missing = [row for row in expected if row not in found]
            extra = [row for row in found if row not in expected]
            raise BenchError(f"{what} left a catalog that differs: it lacks {missing[:5]}, "
                             f"has {extra[:5]} besides")

    def check_extract(self, expected, found, what):
        if found != expected:
            missing = sorted(set(expected) - set(found))
            extra = sorted(set(found) - set(expected))
            raise BenchError(f"{what}: its `isql -x` extract differs: lines missing "
                             f"{missing[:5]}, lines besides {extra[:5]}")


def script_creates(text):
    """The statements of a re-create script, without its header, its
    dialect and its final commit."""
    start = text.find(SCRIPT_START)
    if start < 0 or not text.endswith(SCRIPT_END):
        raise BenchError("the re-create script is not as mdprune writes it:\n" + text[:2000])
    body = text[start + len(SCRIPT_START):-len(SCRIPT_END)]
    # The script side has one commit, its last statement.
    if any(line.strip().upper().startswith("COMMIT") for line in body.splitlines()):
        raise BenchError("the re-create script commits before its end")
    return body
