"""The mixed shape: groups of 50 objects of every kind, all dropped by one command; selstat too.
Only what this shape generates, runs and reports; it runs programs only through Bench."""

from ..report import format_row, tools_report
from ..runner import CENSUS_KINDS
from . import register
from .base import SchemaShape

# Every object of a group; the schema of N objects holds N / 50 groups.
OBJECTS_PER_GROUP = 50
# mdprune's request: every kind, all of it. Indices first, so that their
# source scans find the procedures, triggers and checks that name them.
MDPRUNE_OBJECTS = ["-i", "*", "-c", "*", "-v", "*", "-p", "*", "-t", "*",
                   "-x", "*", "-f", "*"]


def group_sql(g, chained):
    """The 50 objects of group g, as an isql script. With `chained`, the
    group's procedure chain calls the previous group's chain, so chains run
    through several groups."""
    s = f"{g:04d}"
    m, d = f"M{s}", f"D{s}"
    out = []
    a = out.append
    # Two tables: 8 constraints, 6 indices.
    a(f"create table {m} (id integer not null, code integer not null, a integer, "
      f"b integer, c integer, d integer, e varchar(20),")
    a(f"  constraint PK_{m} primary key (id), constraint UQ_{m} unique (code),")
    a(f"  constraint CK_{m}_1 check (a >= 0),")
    a(f"  constraint CK_{m}_2 check (b >= 0 /* kept small for IX_{m}_B */));")
    a(f"create table {d} (id integer not null, m_id integer, m_code integer, "
      f"x integer, y integer,")
    a(f"  constraint PK_{d} primary key (id),")
    a(f"  constraint FK_{d}_ID foreign key (m_id) references {m} (id),")
    a(f"  constraint FK_{d}_CODE foreign key (m_code) references {m} (code),")
    a(f"  constraint CK_{d}_1 check (x is null or x <> 0));")
    for name, cols in (("A", "a"), ("B", "b"), ("C", "c"), ("CD", "c, d")):
        a(f"create index IX_{m}_{name} on {m} ({cols});")
    for name, cols in (("X", "x"), ("XY", "x, y")):
        a(f"create index IX_{d}_{name} on {d} ({cols});")
    # Ten views: a base, a chain of four on it, a fan of four on it, a join.
    a(f"create view VB{s} (id, code, a, b) as select id, code, a, b from {m};")
    previous = f"VB{s}"
    for k in range(1, 5):
        a(f"create view VC{s}_{k} (id, code, a) as "
          f"select id, code, a from {previous} where a >= {k};")
        previous = f"VC{s}_{k}"
    for k in range(1, 5):
        a(f"create view VF{s}_{k} (id, b) as select id, b from VB{s} where b <> {k};")
    a(f"create view VJ{s} (id, x) as "
      f"select m.id, d.x from {m} m join {d} d on d.m_id = m.id;")
    # Five exceptions (one used by nothing), one external function.
    for k in range(1, 6):
        a(f"create exception E{s}_{k} 'group {s}: rule {k} broken';")
    a(f"declare external function F{s} double precision returns double precision "
      f"by value entry_point 'IB_UDF_abs' module_name 'ib_udf';")
    a("set term ^;")
    # Four triggers raising the exceptions; three name an index.
    a(f"create trigger TM{s}_BI for {m} before insert as begin\n"
      f"  /* looked up through IX_{m}_A */\n"
      f"  if (new.a < 0) then exception E{s}_1;\nend^")
    a(f"create trigger TM{s}_BU for {m} before update as begin\n"
      f"  /* IX_{m}_C */\n  if (new.c < 0) then exception E{s}_2;\nend^")
    a(f"create trigger TD{s}_BI for {d} before insert as begin\n"
      f"  /* IX_{d}_X */\n  if (new.x < 0) then exception E{s}_3;\nend^")
    a(f"create trigger TD{s}_BU for {d} before update as begin\n"
      f"  if (new.y < 0) then exception E{s}_4;\nend^")
    # Sixteen procedures: a chain of five on the end of the view chain, two
    # on the fan, seven on the tables naming indices (six with a plan, one
    # calling two of them), two raising exceptions.
    call = (f"  execute procedure PC{g - 1:04d}_5 returning_values :n;\n"
            if chained else "")
    a(f"create procedure PC{s}_1 returns (n integer) as begin\n"
      f"  select count(*) from VC{s}_4 into :n;\n{call}  suspend;\nend^")
    for k in range(2, 6):
        a(f"create procedure PC{s}_{k} returns (n integer) as begin\n"
          f"  select n from PC{s}_{k - 1} into :n;\n  suspend;\nend^")
    for k in (1, 2):
        a(f"create procedure PF{s}_{k} returns (n integer) as begin\n"
          f"  select count(*) from VF{s}_{k} into :n;\n  suspend;\nend^")
    plans = [(m, "A", "a", "B"), (m, "B", "b", "C"), (m, "C", "c", "CD"),
             (m, "CD", "c", "A"), (d, "X", "x", "XY"), (d, "XY", "x", "X")]
    for k, (table, index, column, other) in enumerate(plans, 1):
        a(f"create procedure PI{s}_{k} returns (n integer) as begin\n"
          f"  /* faster here than IX_{table}_{other} */\n"
          f"  select count(*) from {table} where {column} = 1\n"
          f"    plan ({table} index (IX_{table}_{index})) into :n;\n"
          f"  suspend;\nend^")
    a(f"create procedure PI{s}_7 returns (n integer) as\n  declare m integer;\nbegin\n"
      f"  select n from PI{s}_1 into :n;\n  select n from PI{s}_5 into :m;\n"
      f"  /* both through IX_{m}_A and IX_{d}_X */\n  n = n + m;\n  suspend;\nend^")
    a(f"create procedure PX{s}_1 as begin\n  exception E{s}_1;\nend^")
    a(f"create procedure PX{s}_2 (v integer) as begin\n"
      f"  if (v < 0) then exception E{s}_3;\nend^")
    a("set term ;^")
    a("commit;")
    return "\n".join(out) + "\n"


def schema_sql(groups):
    # Procedure chains run through eight groups each.
    return "".join(group_sql(g, g % 8 != 1) for g in range(1, groups + 1))


@register
class Mixed(SchemaShape):
    name = "mixed"
    order = 10
    objects = MDPRUNE_OBJECTS
    dropped_kinds = CENSUS_KINDS
    untimed_script = True
    modes_option = "modes"

    def sql(self, n):
        return schema_sql(n // OBJECTS_PER_GROUP)

    def tools(self, options):
        return options.tools

    def row(self, record):
        return format_row(record)

    def report(self, rows):
        return tools_report(rows)
