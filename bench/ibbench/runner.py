"""The runs: programs timed and measured, isql, the private server, templates, census, Bench.
It names no shape (it asks the shapes it is given) and formats no report."""

import ctypes
import os
import re
import secrets
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time

# The repository's top folder: bench/ibbench/ is two folders below it.
TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
ISQL = shutil.which("isql-fb") or "isql-fb"
GFIX = shutil.which("gfix") or "gfix"
TIME = "/usr/bin/time"
SERVER = "/usr/sbin/firebird"
CONF_DIR = "/etc/firebird/3.0"
LIB_DIR = "/usr/lib/x86_64-linux-gnu/firebird/3.0"
SECURITY_DB = "/var/lib/firebird/3.0/system/security3.fdb"

# Settings of firebird.conf the private server takes from its own lines; the
# installed lines of these names are commented out, since Firebird reads the
# first line of a name.
OWN_SETTINGS = ("RemoteServicePort", "RemoteServiceName", "RemoteBindAddress",
                "SecurityDatabase", "IpcName", "TempDirectories",
                "RemoteAuxPort")
DROP_TEMPLATES = {
    "v": "drop view {}",
    "p": "drop procedure {}",
    "t": "drop trigger {}",
    "x": "drop exception {}",
    "i": "drop index {}",
    "f": "drop external function {}",
}
# The user's metadata by kind, as letters of the drop tree.
CENSUS_KINDS = "vptxfic"
CENSUS_QUERY = """set heading off;
select 'CENSUS v ' || count(*) from rdb$relations
  where rdb$view_blr is not null and coalesce(rdb$system_flag, 0) = 0
union all select 'CENSUS p ' || count(*) from rdb$procedures
  where coalesce(rdb$system_flag, 0) = 0
union all select 'CENSUS t ' || count(*) from rdb$triggers
  where coalesce(rdb$system_flag, 0) = 0
union all select 'CENSUS x ' || count(*) from rdb$exceptions
  where coalesce(rdb$system_flag, 0) = 0
union all select 'CENSUS f ' || count(*) from rdb$functions
  where coalesce(rdb$system_flag, 0) = 0
union all select 'CENSUS i ' || count(*) from rdb$indices
  where coalesce(rdb$system_flag, 0) = 0
union all select 'CENSUS c ' || count(*) from rdb$relation_constraints
  where rdb$constraint_type in ('CHECK', 'FOREIGN KEY', 'UNIQUE', 'PRIMARY KEY')
  and rdb$relation_name not starting with 'RDB$'
  and rdb$relation_name not starting with 'MON$'
  and rdb$relation_name not starting with 'SEC$';
"""


class BenchError(Exception):
    pass


def log(text):
    print(text, file=sys.stderr, flush=True)


# --------------------------------------------------------------------------
# Processes


class Measured:
    def __init__(self, seconds, max_rss_kb, exit_code, out, err, signal_number=0):
        self.seconds = seconds
        self.max_rss_kb = max_rss_kb
        self.exit_code = exit_code
        self.out = out
        self.err = err
        self.signal_number = signal_number

    def exit_text(self):
        """"exit 2", or "killed by signal 11 (SIGSEGV), exit status 139"."""
        if self.signal_number:
            try:
                name = signal.Signals(self.signal_number).name
            except ValueError:
                name = "unknown signal"
            return (f"killed by signal {self.signal_number} ({name}), "
                    f"exit status {self.exit_code}")
        return f"exit {self.exit_code}"


def base_environment(extra):
    env = {k: v for k, v in os.environ.items()
           if k not in ("FIREBIRD", "FIREBIRD_LOCK", "FIREBIRD_TMP", "ISC_USER",
                        "ISC_PASSWORD")}
    env.update(extra)
    return env


def run_measured(args, env, work, timeout, stdin_path=None):
    """Runs a program with its output in files; returns its wall time and
    its peak resident size. The size comes from /usr/bin/time: a child of
    this process would report the high-water mark of the Python process it
    was forked from instead of its own."""
    out_path = os.path.join(work, "out.txt")
    err_path = os.path.join(work, "err.txt")
    rss_path = os.path.join(work, "rss.txt")
    with open(out_path, "wb") as out, open(err_path, "wb") as err, \
            open(stdin_path or os.devnull, "rb") as stdin:
        start = time.perf_counter()
        process = subprocess.Popen([TIME, "-f", "%M", "-o", rss_path] + args,
                                   stdin=stdin, stdout=out, stderr=err, env=env,
                                   start_new_session=True)
        # A blocking wait: waiting with a timeout polls, in steps of up to
        # 50 ms, which would show in the times.
        expired = threading.Event()

        def kill():
            expired.set()
            os.killpg(process.pid, signal.SIGKILL)

        timer = threading.Timer(timeout, kill)
        timer.start()
        try:
            process.wait()
        finally:
            timer.cancel()
        seconds = time.perf_counter() - start
        if expired.is_set():
            raise BenchError(f"{args[0]} ran longer than {timeout} s")
    with open(out_path, "rb") as f:
        out_text = f.read().decode("latin-1")
    with open(err_path, "rb") as f:
        err_text = f.read().decode("latin-1")
    with open(rss_path) as f:
        # The last line: time writes "Command exited with ..." or "Command
        # terminated by signal 11" before it (and then exits with 128 + the
        # signal's number).
        rss_text = f.read()
    max_rss_kb = int(rss_text.split()[-1])
    killed = re.search(r"terminated by signal (\d+)", rss_text)
    return Measured(seconds, max_rss_kb, process.returncode, out_text, err_text,
                    int(killed.group(1)) if killed else 0)


def run_isql(database, script_text, env, work, user_args, timeout, input_option=False,
             dialect=1):
    """Runs `script_text` with isql, stopping at the first failed statement;
    raises BenchError when one failed. The script goes to isql's standard
    input, as a DBA pipes it; isql reads that one byte at a time, one system
    call each, which for a schema of megabytes takes longer than the
    statements: `input_option` gives it with -i instead. `dialect` is the
    client's SQL dialect (and that of a database the script creates)."""
    path = os.path.join(work, "script.sql")
    with open(path, "w", encoding="latin-1") as f:
        f.write(script_text)
    args = [ISQL, "-q", "-bail", "-sqldialect", str(dialect)]
    args += (["-i", path] if input_option else [])
    args += user_args + ([database] if database else [])
    result = run_measured(args, env, work, timeout,
                          stdin_path=None if input_option else path)
    if result.exit_code != 0 or "Statement failed" in result.err:
        raise BenchError(f"isql failed on {database} (exit {result.exit_code}):\n"
                         f"{result.out[-2000:]}{result.err[-2000:]}")
    return result


# --------------------------------------------------------------------------
# The private server


class PrivateServer:
    """A Firebird server of the benchmark's own, never the machine's: its
    own configuration root, security database, lock folder and port, on
    127.0.0.1 only. Stopped by its pid."""

    def __init__(self, root):
        self.root = root
        self.password = secrets.token_hex(12)
        self.port = 0
        self.pid = 0
        self.process = None

    def prepare(self):
        os.makedirs(os.path.join(self.root, "intl"))
        os.makedirs(os.path.join(self.root, "lock"))
        os.makedirs(os.path.join(self.root, "lock-setup"))
        os.makedirs(os.path.join(self.root, "tmp"))
        for name in ("plugins.conf", "fbtrace.conf"):
            shutil.copyfile(os.path.join(CONF_DIR, name), os.path.join(self.root, name))
        shutil.copyfile(os.path.join(CONF_DIR, "databases.conf"),
                        os.path.join(self.root, "databases.conf.installed"))
        shutil.copyfile(os.path.join(LIB_DIR, "firebird.msg"),
                        os.path.join(self.root, "firebird.msg"))
        for name in os.listdir(os.path.join(LIB_DIR, "intl")):
            shutil.copyfile(os.path.join(LIB_DIR, "intl", name),
                            os.path.join(self.root, "intl", name))
        security = os.path.join(self.root, "security3.fdb")
        shutil.copyfile(SECURITY_DB, security)
        os.chmod(security, 0o660)
        # The installed alias list points at the installed security database.
        with open(os.path.join(self.root, "databases.conf"), "w") as f:
            f.write(f"security.db = {security}\n")
        self.port = free_port()
        self.write_conf()
        env = base_environment({"FIREBIRD": self.root,
                                "FIREBIRD_LOCK": os.path.join(self.root, "lock-setup"),
                                "FIREBIRD_TMP": os.path.join(self.root, "tmp")})
        work = os.path.join(self.root, "tmp")
        # Only a copy that is its own security database gets a new password.
        check = run_isql(security, "set list on;\nselect mon$sec_database from mon$database;\n",
                         env, work, [], 60)
        if "Self" not in check.out:
            raise BenchError(f"{security} is not its own security database:\n{check.out}")
        run_isql(security, f"create or alter user SYSDBA password '{self.password}' "
                           f"using plugin Srp;\ncommit;\n", env, work, ["-user", "SYSDBA"], 60)

    def write_conf(self):
        lines = []
        with open(os.path.join(CONF_DIR, "firebird.conf")) as f:
            for line in f:
                name = re.match(r"\s*([A-Za-z0-9_]+)", line)
                if name and name.group(1).lower() in (s.lower() for s in OWN_SETTINGS):
                    line = "# (replaced by the benchmark) " + line
                lines.append(line)
        lines.append("\n# The benchmark's private server\n")
        lines.append(f"RemoteServicePort = {self.port}\n")
        lines.append("RemoteBindAddress = 127.0.0.1\n")
        lines.append("RemoteAuxPort = 0\n")
        lines.append(f"SecurityDatabase = {os.path.join(self.root, 'security3.fdb')}\n")
        lines.append(f"IpcName = IBBENCH_{os.getpid()}_{secrets.token_hex(4)}\n")
        lines.append(f"TempDirectories = {os.path.join(self.root, 'tmp')}\n")
        with open(os.path.join(self.root, "firebird.conf"), "w") as f:
            f.writelines(lines)

    def start(self):
        env = base_environment({"FIREBIRD": self.root,
                                "FIREBIRD_LOCK": os.path.join(self.root, "lock"),
                                "FIREBIRD_TMP": os.path.join(self.root, "tmp")})
        log_file = open(os.path.join(self.root, "server.log"), "ab")
        # No "-p <port>": given one, the server listens on every interface
        # and ignores RemoteBindAddress. The port comes from
        # RemoteServicePort instead.
        self.process = subprocess.Popen([SERVER], cwd=self.root, env=env,
                                        stdin=subprocess.DEVNULL, stdout=log_file,
                                        stderr=log_file, start_new_session=True,
                                        preexec_fn=die_with_parent)
        log_file.close()
        self.pid = self.process.pid
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                self.pid = 0
                raise BenchError("the private server ended at start; see "
                                 + os.path.join(self.root, "server.log"))
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=1):
                    return
            except OSError:
                time.sleep(0.05)
        raise BenchError("the private server did not accept connections in 15 s")

    def stop(self):
        if not self.pid:
            return
        pid, self.pid = self.pid, 0
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            return
        try:
            self.process.wait(timeout=3)
        except subprocess.TimeoutExpired:
            os.kill(pid, signal.SIGKILL)
            self.process.wait()

    def dsn(self, path):
        return f"127.0.0.1/{self.port}:{path}"


def die_with_parent():
    """In the server's process before it starts: the server gets SIGKILL when
    the benchmark ends without stopping it (killed itself, say)."""
    pr_set_pdeathsig = 1
    ctypes.CDLL(None, use_errno=True).prctl(pr_set_pdeathsig, signal.SIGKILL)


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# --------------------------------------------------------------------------
# Statements in the tools' order


# A line of the drop tree: its indent, the object's name and its kind; a
# table's column is "TABLE.COLUMN", of kind col (named with -column) or cc
# (a computed column).
TREE_LINE = r"( *)(\S+) \(([vptxicf]|cc|col)\)"


def drop_statements(tree_output, constraint_tables):
    """The drop statements of mdprune's run in the order it sent them: the
    tree lists objects in the order they are reached, and an object is
    dropped after everything indented deeper below it."""
    lines = tree_output.split("\r\n")
    if not lines or lines[0] != "dropping metadata: ":
        raise BenchError("unexpected mdprune output:\n" + tree_output[:2000])
    statements = []
    stack = []

    def finish(statement):
        if statement is not None:
            statements.append(statement)

    for line in lines[1:]:
        if not line:
            continue
        match = re.fullmatch(TREE_LINE, line)
        if match is None:
            raise BenchError("mdprune printed something that is no tree line: " + line)
        depth = len(match.group(1)) // 3
        name, kind = match.group(2), match.group(3)
        while stack and stack[-1][0] >= depth:
            finish(stack.pop()[1])
        if name == "*" or kind == "col":
            # A column named with -column stays: its line runs no statement.
            statement = None
        elif kind == "cc":
            table, column = name.split(".")
            statement = f"alter table {table} drop {column}"
        elif kind == "c":
            statement = f"alter table {constraint_tables[name]} drop constraint {name}"
        else:
            statement = DROP_TEMPLATES[kind].format(name)
        stack.append((depth, statement))
    while stack:
        finish(stack.pop()[1])
    return statements


def tree_entries(tree_output):
    """The objects of a drop tree as (name, kind), in any order, and the
    output's lines that are no tree lines (its heading included)."""
    entries, others = [], []
    for line in tree_output.split("\r\n"):
        match = re.fullmatch(TREE_LINE, line)
        if match:
            entries.append((match.group(2), match.group(3)))
        elif line:
            others.append(line)
    return sorted(entries), others


def statistics_statements(selstat_output):
    prefix = "selstat: updating index "
    return ["set statistics index " + line[len(prefix):]
            for line in selstat_output.split("\r\n") if line.startswith(prefix)]


def script(statements):
    return "set autoddl off;\n" + "".join(s + ";\n" for s in statements) + "commit;\n"


# --------------------------------------------------------------------------
# The benchmark


class Template:
    """A generated database that the runs copy, and what it holds."""

    def __init__(self, shape, n, path, constraint_tables, census, dialect=1):
        self.shape = shape
        self.n = n
        self.path = path
        self.constraint_tables = constraint_tables
        self.census = census
        # The database's SQL dialect, which its scripts and queries speak.
        self.dialect = dialect


def census_text(census):
    return " ".join(f"{kind}={census[kind]}" for kind in CENSUS_KINDS)


class Bench:
    def __init__(self, options, root, shapes):
        self.options = options
        # The shapes, in the order they are reported.
        self.shapes = shapes
        self.root = root
        self.work = os.path.join(root, "work")
        os.makedirs(self.work)
        os.makedirs(os.path.join(root, "lock-embedded"))
        os.makedirs(os.path.join(root, "tmp"))
        self.embedded_env = base_environment({
            "FIREBIRD_LOCK": os.path.join(root, "lock-embedded"),
            "FIREBIRD_TMP": os.path.join(root, "tmp")})
        self.client_env = base_environment({})
        self.server = PrivateServer(os.path.join(root, "server"))
        self.results = []
        self.failures = []
        self.notes = []

    # Databases ----------------------------------------------------------

    def template(self, shape, n):
        schema = shape.name
        path = os.path.join(self.root, f"template-{schema}-{n}.fdb")
        started = time.monotonic()
        log(f"generating the {schema} schema, N = {n}, in {path}")
        dialect = shape.dialect
        run_isql("", f"create database '{path}' user 'SYSDBA';\n", self.embedded_env,
                 self.work, [], 120, dialect=dialect)
        # Asynchronous writes, as the tests' databases: forced writes make
        # every page write wait for the disk, which only adds noise here.
        gfix = subprocess.run([GFIX, "-write", "async", "-user", "SYSDBA", path],
                              env=self.embedded_env, capture_output=True, text=True)
        if gfix.returncode != 0:
            raise BenchError("gfix failed: " + gfix.stdout + gfix.stderr)
        # The whole schema in one isql run.
        run_isql(path, shape.sql(n), self.embedded_env, self.work,
                 ["-user", "SYSDBA"], 3600, input_option=True, dialect=dialect)
        tables = run_isql(path, "set heading off;\nselect 'CT ' || trim(rdb$constraint_name)"
                                " || ' ' || trim(rdb$relation_name)"
                                " from rdb$relation_constraints;\n",
                          self.embedded_env, self.work, ["-user", "SYSDBA"], 120,
                          dialect=dialect)
        constraint_tables = {}
        for line in tables.out.splitlines():
            parts = line.split()
            if len(parts) == 3 and parts[0] == "CT":
                constraint_tables[parts[1]] = parts[2]
        census = self.census("embedded", path, dialect)
        for kind, count in shape.generated(n).items():
            if census[kind] != count:
                raise BenchError(f"the {schema} schema holds {census_text(census)}, "
                                 f"not {kind}={count}")
        log(f"generated in {time.monotonic() - started:.1f} s: {census_text(census)}, "
            f"{os.path.getsize(path) / 1048576:.1f} MB")
        return Template(shape, n, path, constraint_tables, census, dialect)

    def fresh_copy(self, template, mode, tag):
        folder = self.server.root if mode == "server" else self.root
        path = os.path.join(folder, f"run-{tag}.fdb")
        if os.path.exists(path):
            os.unlink(path)
        shutil.copyfile(template.path, path)
        return path

    def connection(self, mode, path):
        """The database argument and the isql user arguments of a mode."""
        if mode == "server":
            return (self.server.dsn(path), self.client_env,
                    ["-user", "SYSDBA", "-password", self.server.password],
                    ["-user", "SYSDBA", "-password", self.server.password])
        return path, self.embedded_env, [], ["-user", "SYSDBA"]

    def census(self, mode, path, dialect=1):
        """The user's metadata objects by kind."""
        census = {kind: int(count)
                  for kind, count in self.query(mode, path, CENSUS_QUERY, "CENSUS", dialect)}
        if sorted(census) != sorted(CENSUS_KINDS):
            raise BenchError(f"cannot count the metadata: {census}")
        return census

    def query(self, mode, path, sql, tag, dialect=1):
        """The rows of an isql script's queries that print `tag`, a word, then
        a key and a value (words without spaces): [(key, value)], in order."""
        database, env, _, isql_user = self.connection(mode, path)
        result = run_isql(database, sql, env, self.work, isql_user, 120, dialect=dialect)
        return re.findall(rf"^\s*{tag} (\S+) (\S+)\s*$", result.out, re.MULTILINE)

    def extract(self, mode, path):
        """The database's metadata as `isql-fb -x` extracts it, as a sorted
        list of lines: the order in which it lists objects of a kind follows
        their catalog rows, which a drop and a create move. Its line that
        names the database's file is left out."""
        database, env, _, isql_user = self.connection(mode, path)
        try:
            result = subprocess.run([ISQL, "-x"] + isql_user + [database], env=env,
                                    capture_output=True, timeout=300)
        except subprocess.TimeoutExpired:
            raise BenchError(f"isql -x ran longer than 300 s on {database}") from None
        if result.returncode != 0 or result.stderr:
            raise BenchError(f"isql -x failed on {database} (exit {result.returncode}):\n"
                             + result.stderr.decode("latin-1")[-2000:])
        lines = result.stdout.decode("latin-1").splitlines()
        return sorted(line for line in lines if not line.startswith("/* CREATE DATABASE "))

    def check_census(self, mode, path, expected, what, dialect=1):
        found = self.census(mode, path, dialect)
        if found != expected:
            raise BenchError(f"{what} left {census_text(found)}, not {census_text(expected)}")

    def check_first_drop(self, shape, mode, template, path, statements, what):
        """Checks the database that the first run of a shape's drop command
        left. Objects of the dropped kinds left behind, or a statement given
        twice, end the case. Any other difference from the expected result
        (a procedure dropped that only names an index in a comment, say) is
        returned as text: the case is then measured all the same, with the
        tool's own statements, and reported as a failure. Returns the census
        every later run must leave, and that text."""
        found = self.census(mode, path)
        if any(found[kind] for kind in shape.dropped_kinds):
            raise BenchError(f"{what} left objects of the dropped kinds behind: "
                             f"{census_text(found)}")
        if statements is not None and len(set(statements)) != len(statements):
            raise BenchError(f"{what} gave {len(statements)} drop statements, but only "
                             f"{len(set(statements))} different ones")
        problems = []
        wanted = shape.expected_statements(template.n)
        if statements is not None and len(statements) != wanted:
            problems.append(f"{len(statements)} drop statements, not {wanted}")
        after = shape.expected_after(template)
        if found != after:
            problems.append(f"it left {census_text(found)}, not {census_text(after)}")
            problems += shape.explain(found, after)
        return found, "; ".join(problems)

    def check_no_limbo(self, mode, path, what):
        """No transaction of the database is left prepared (in limbo)."""
        database, env, tool_user, _ = self.connection(mode, path)
        try:
            listed = subprocess.run([GFIX, "-list", "-user", "SYSDBA"] + tool_user[2:]
                                    + [database], env=env, capture_output=True, text=True,
                                    timeout=120)
        except subprocess.TimeoutExpired:
            raise BenchError(f"gfix -list ran longer than 120 s after {what}") from None
        if listed.returncode != 0 or listed.stdout.strip() or listed.stderr.strip():
            raise BenchError(f"{what} left a transaction in limbo (gfix -list, exit "
                             f"{listed.returncode}):\n{listed.stdout}{listed.stderr}")

    # Runs ---------------------------------------------------------------

    def run_program(self, args, env, name, what, exits=(0,)):
        """Runs a tool; a tool that fails (ends with an exit code not in
        `exits`, or by a signal), writes to standard error or runs too long
        ends the case with a message naming the run."""
        try:
            result = run_measured(args, env, self.work, self.options.timeout)
        except BenchError as e:
            raise BenchError(f"{name}, {what}: {e}") from None
        if result.exit_code not in exits or result.signal_number or result.err:
            printed = (result.out[-2000:] + result.err[-2000:]).strip()
            raise BenchError(f"{name} failed in {what} ({result.exit_text()})"
                             + (f":\n{printed}" if printed else ", printing nothing"))
        return result

    def run_mdprune(self, objects, mode, template, what, dry=False, recreate=None,
                    apply=None, exits=(0,)):
        path = self.fresh_copy(template, mode, "tool")
        database, env, tool_user, _ = self.connection(mode, path)
        # -dryrun, -recreate and -apply first: an unknown word would be
        # taken as a name of the list before it.
        args = ([self.options.mdprune] + (["-dryrun"] if dry else [])
                + (["-recreate", recreate] if recreate else [])
                + (["-apply", apply] if apply else [])
                + ["-database", database] + tool_user + objects)
        name = ("mdprune -dryrun" if dry else "mdprune -apply" if apply
                else "mdprune -recreate" if recreate else "mdprune")
        return self.run_program(args, env, name, what, exits), path

    def run_selstat(self, mode, template, what):
        path = self.fresh_copy(template, mode, "tool")
        database, env, tool_user, _ = self.connection(mode, path)
        args = [self.options.selstat] + tool_user + ["-u", "-s", database]
        return self.run_program(args, env, "selstat", what), path

    def run_script(self, statements, mode, template, what, text=None):
        """The plain isql script of the drop statements on a fresh copy of
        the template; or the script `text`, when given, instead."""
        path = self.fresh_copy(template, mode, "script")
        database, env, _, isql_user = self.connection(mode, path)
        try:
            result = run_isql(database, script(statements) if text is None else text, env,
                              self.work, isql_user, self.options.timeout,
                              dialect=template.dialect)
        except BenchError as e:
            raise BenchError(f"the isql script, {what}: {e}") from None
        return result, path

    def alternate(self, first, second):
        """Runs two sides options.runs times each, which one goes first
        alternating from run to run (that evens out drift on a noisy
        machine). A side is a function of the run's name that returns the
        run's Measured."""
        first_runs, second_runs = [], []
        runs = self.options.runs
        for r in range(runs):
            what = f"timed run {r + 1} of {runs}"
            for which in ((0, 1) if r % 2 == 0 else (1, 0)):
                if which == 0:
                    first_runs.append(first(what))
                else:
                    second_runs.append(second(what))
        return first_runs, second_runs

    def record(self, shape, record):
        """Keeps the record of a case that was measured, and prints its row."""
        self.results.append(record)
        log(shape.row(record))

    # The whole run --------------------------------------------------------

    def cases(self, schema):
        """The cases that use the template of the schema shape `schema`:
        (label, function of the template)."""
        return [case for shape in self.shapes for case in shape.cases(self, schema)]

    def modes_used(self):
        used = set()
        for shape in self.shapes:
            if shape.name in self.options.shapes:
                used.update(shape.modes(self.options))
        return used

    def run(self):
        o = self.options
        if "server" in self.modes_used():
            self.server.prepare()
            self.server.start()
            log(f"private server pid {self.server.pid} on 127.0.0.1:{self.server.port}")
        for schema in self.shapes:
            if not schema.has_schema:
                continue
            cases = self.cases(schema)
            if not cases:
                continue
            for n in o.sizes[schema.name]:
                try:
                    template = self.template(schema, n)
                except BenchError as e:
                    self.fail(f"generating the {schema.name} schema, N = {n}", str(e))
                    continue
                for label, case in cases:
                    started = time.monotonic()
                    load = os.getloadavg()[0]
                    log(f"{label}, N = {n} (load average {load:.2f})")
                    try:
                        case(template)
                    except BenchError as e:
                        # The other cases and shapes go on.
                        self.fail(f"{label}, N = {n}", str(e))
                    else:
                        self.results[-1]["load_average"] = [load, os.getloadavg()[0]]
                    log(f"  ({time.monotonic() - started:.0f} s, load average "
                        f"{os.getloadavg()[0]:.2f})")
                os.unlink(template.path)

    def fail(self, case, message):
        self.failures.append({"case": case, "message": message})
        log(f"FAILED: {case}: {message}")


def mdprune_knows(binary, option):
    """Whether mdprune's usage text, printed when it is given no arguments,
    has a line that names `option`."""
    try:
        usage = subprocess.run([binary], stdin=subprocess.DEVNULL, capture_output=True,
                               timeout=60)
    except (OSError, subprocess.TimeoutExpired) as e:
        raise BenchError(f"cannot run {binary} for its usage text: {e}")
    text = (usage.stdout + usage.stderr).decode("latin-1")
    return any(option in line for line in text.splitlines())


def use_engine(engine, build):
    """Makes the embedded engine `engine` (3, 4 or 5) the one that isql-fb,
    gfix and the tools load in this process's children, as scripts/test.sh
    does: Firebird 3 is the system's; 4 and 5 are installed into `build` by
    scripts/engine.sh, whose LD_LIBRARY_PATH is taken over. Exits with the
    script's status when it fails."""
    if engine == "3":
        return
    result = subprocess.run([os.path.join(TOP, "scripts", "engine.sh"), engine, build],
                            stdout=subprocess.PIPE, text=True)
    if result.returncode != 0:
        sys.exit(result.returncode)
    for line in result.stdout.splitlines():
        m = re.fullmatch(r"export LD_LIBRARY_PATH=(\S+)", line)
        if m:
            os.environ["LD_LIBRARY_PATH"] = m.group(1)
