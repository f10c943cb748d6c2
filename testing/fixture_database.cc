#include "fixture_database.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "process_temp_folder.h"
#include "run_program.h"

#ifndef IBTEST_FIXTURE_DIR
#error "IBTEST_FIXTURE_DIR must name the fixtures folder"
#endif
#ifndef IBTEST_ISQL
#define IBTEST_ISQL "isql-fb"
#endif
#ifndef IBTEST_GFIX
#define IBTEST_GFIX "gfix"
#endif

namespace ibtest {
namespace {

// isql prints each column label of a list-mode row padded to this width,
// then one blank, then the value (identifiers are at most 31 bytes in
// Firebird 3, so no label is longer).
constexpr size_t kListLabelWidth = 31;

// The engine a database is made by: the one under test (embedded access,
// the environment the tests run in) or the private test server's.
enum class Engine { kUnderTest, kServer };

struct TemplateCache {
  std::mutex mutex;
  // Keyed by ("base" | "fixture:<name>" | "sql:<text>", dialect), each with
  // "server:" before it for the server's engine.
  std::map<std::pair<std::string, int>, std::string> templates;
  unsigned long next_number = 0;
};

TemplateCache& Cache() {
  static TemplateCache* cache = new TemplateCache;
  return *cache;
}

std::string EnsureFolder(const std::string& name) {
  std::string folder = ProcessTempFolder() + "/" + name;
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    throw std::runtime_error("cannot make folder " + folder + ": " +
                             std::strerror(errno));
  }
  return folder;
}

std::string QuoteSqlString(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    quoted += c;
    if (c == '\'') quoted += '\'';
  }
  return quoted + "'";
}

void CheckDialect(int dialect) {
  if (dialect < 1 || dialect > 3) {
    throw std::invalid_argument("SQL dialect must be 1, 2 or 3, not " +
                                std::to_string(dialect));
  }
}

bool IsqlFailed(const ProgramResult& result) {
  // With -bail isql stops at the first failed statement and exits with 1;
  // the message check also catches a failure reported with status 0.
  return result.exit_code != 0 ||
         result.err.find("Statement failed") != std::string::npos;
}

std::string DescribeIsql(const ProgramResult& result) {
  std::string text = "isql exit status " + std::to_string(result.exit_code);
  if (!result.out.empty()) text += "\n--- standard output ---\n" + result.out;
  if (!result.err.empty()) text += "\n--- standard error ---\n" + result.err;
  return text;
}

std::vector<std::string> IsqlEnvironment(const std::string& user) {
  // Embedded access takes its user from ISC_USER when set; dropping it keeps
  // fixtures owned by the same user whoever runs the tests.
  if (user.empty()) return {"ISC_USER", "ISC_PASSWORD"};
  return {};
}

// isql's and gfix's environment for making a database with `engine`.
std::vector<std::string> EngineEnvironment(Engine engine) {
  std::vector<std::string> env = IsqlEnvironment("");
  if (engine == Engine::kServer) {
    for (const std::string& name : ServerEngineEnvironment()) env.push_back(name);
  }
  return env;
}

std::string EngineKey(Engine engine, const std::string& key) {
  return engine == Engine::kServer ? "server:" + key : key;
}

// The files made by the test server's engine: read embedded (after the
// server has let go of them), they need that engine too.
struct ServerFiles {
  std::mutex mutex;
  std::set<std::string> paths;
};

ServerFiles& TheServerFiles() {
  static ServerFiles* files = new ServerFiles;
  return *files;
}

bool MadeByServerEngine(const std::string& database) {
  ServerFiles& files = TheServerFiles();
  std::lock_guard<std::mutex> lock(files.mutex);
  return files.paths.count(database) != 0;
}

// isql's or gfix's environment for `database`, reached as `user`.
std::vector<std::string> DatabaseEnvironment(const std::string& database,
                                             const std::string& user) {
  std::vector<std::string> env = IsqlEnvironment(user);
  if (MadeByServerEngine(database)) {
    for (const std::string& name : ServerEngineEnvironment()) env.push_back(name);
  }
  return env;
}

void CopyFile(const std::string& from, const std::string& to) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    throw std::runtime_error("cannot open " + from + ": " +
                             std::strerror(errno));
  }
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0660);
  if (out < 0) {
    int err = errno;
    ::close(in);
    throw std::runtime_error("cannot create " + to + ": " +
                             std::strerror(err));
  }
  struct stat st;
  bool ok = ::fstat(in, &st) == 0;
  off_t left = ok ? st.st_size : 0;
  // copy_file_range keeps the bytes in the kernel; read/write is the
  // fallback for file systems (or kernels) that refuse it.
  bool kernel_copy = true;
  char buffer[1 << 16];
  while (ok && left > 0) {
    ssize_t n;
    if (kernel_copy) {
      n = ::copy_file_range(in, nullptr, out, nullptr,
                            static_cast<size_t>(left), 0);
      if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL ||
                    errno == EOPNOTSUPP)) {
        kernel_copy = false;
        continue;
      }
    } else {
      n = ::read(in, buffer, sizeof buffer);
      if (n > 0) {
        ssize_t done = 0;
        while (done < n) {
          ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
          if (w < 0 && errno == EINTR) continue;
          if (w < 0) {
            n = -1;
            break;
          }
          done += w;
        }
      }
    }
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    left -= n;
  }
  int err = errno;
  ::close(in);
  if (::close(out) != 0) ok = false;
  if (!ok) {
    ::unlink(to.c_str());
    throw std::runtime_error("cannot copy " + from + " to " + to + ": " +
                             std::strerror(err));
  }
}

std::string FileLabel(const std::string& name) {
  std::string label;
  for (char c : name) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                 (c >= '0' && c <= '9') || c == '_' || c == '-';
    label += plain ? c : '_';
    if (label.size() >= 40) break;
  }
  size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot < label.size()) label.resize(dot);
  return label.empty() ? "db" : label;
}

std::string NewFileName(TemplateCache& cache, const std::string& folder,
                        const std::string& label) {
  return EnsureFolder(folder) + "/" + label + "-" +
         std::to_string(cache.next_number++) + ".fdb";
}

// The empty database of one dialect that every template of that dialect
// starts from: made once with isql, then switched to asynchronous writes.
// Forced writes make each page write wait for the disk, which about doubles
// the time of a DDL script here (for the fixture and for the tools under
// test alike); test databases need not survive a power cut. Called with the
// cache locked.
std::string BaseTemplate(TemplateCache& cache, Engine engine, int dialect) {
  const std::string key = EngineKey(engine, "base");
  auto found = cache.templates.find({key, dialect});
  if (found != cache.templates.end()) return found->second;
  std::string path = NewFileName(cache, "ibtest-templates",
                                 "empty-d" + std::to_string(dialect));
  ProgramResult created = RunProgramWithInput(
      IBTEST_ISQL, {"-q", "-bail", "-sqldialect", std::to_string(dialect)},
      "create database " + QuoteSqlString(path) + " page_size 8192;\ncommit;\n",
      EngineEnvironment(engine));
  if (IsqlFailed(created)) {
    ::unlink(path.c_str());
    throw std::runtime_error("cannot create an empty database of dialect " +
                             std::to_string(dialect) + " at " + path + ": " +
                             DescribeIsql(created));
  }
  ProgramResult async = RunProgram(IBTEST_GFIX, {"-write", "async", path},
                                   EngineEnvironment(engine));
  if (async.exit_code != 0 || !async.err.empty()) {
    ::unlink(path.c_str());
    throw std::runtime_error("gfix -write async " + path +
                             " failed (status " +
                             std::to_string(async.exit_code) + "):\n" +
                             async.out + async.err);
  }
  cache.templates.emplace(std::make_pair(key, dialect), path);
  return path;
}

// Builds (once) the template for `key` and returns a fresh copy of it.
std::string CopyOfTemplate(Engine engine, const std::string& script_key,
                           const std::string& label, const std::string& script,
                           int dialect) {
  CheckDialect(dialect);
  TemplateCache& cache = Cache();
  std::lock_guard<std::mutex> lock(cache.mutex);
  const std::string key = EngineKey(engine, script_key);
  auto found = cache.templates.find({key, dialect});
  std::string template_path;
  if (found != cache.templates.end()) {
    template_path = found->second;
  } else {
    const std::string base = BaseTemplate(cache, engine, dialect);
    template_path = NewFileName(cache, "ibtest-templates",
                                label + "-d" + std::to_string(dialect));
    CopyFile(base, template_path);
    ProgramResult result = RunProgramWithInput(
        IBTEST_ISQL,
        {"-q", "-bail", "-sqldialect", std::to_string(dialect), template_path},
        script + "\ncommit;\n", EngineEnvironment(engine));
    if (IsqlFailed(result)) {
      ::unlink(template_path.c_str());
      throw std::runtime_error("cannot build the database " + label +
                               " (dialect " + std::to_string(dialect) +
                               "): " + DescribeIsql(result));
    }
    cache.templates.emplace(std::make_pair(key, dialect), template_path);
  }
  std::string copy = NewFileName(cache, "ibtest-copies", label);
  CopyFile(template_path, copy);
  if (engine == Engine::kServer) NoteServerEngineFile(copy);
  return copy;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

void TrimTrailingBlanks(std::string& text) {
  size_t end = text.find_last_not_of(' ');
  text.erase(end == std::string::npos ? 0 : end + 1);
}

struct OutputColumn {
  std::string alias;
  bool blob = false;
};

// If `line` is the list-mode line of a column labelled `alias`, stores the
// text after the label in `value` and returns true.
bool LabelledValue(const std::string& line, const std::string& alias,
                   std::string* value) {
  if (!StartsWith(line, alias)) return false;
  size_t width = std::max(kListLabelWidth, alias.size());
  for (size_t i = alias.size(); i < width && i < line.size(); ++i) {
    if (line[i] != ' ') return false;
  }
  if (line.size() <= width) {
    if (value != nullptr) value->clear();
    return true;
  }
  if (line[width] != ' ') return false;
  if (value != nullptr) *value = line.substr(width + 1);
  return true;
}

[[noreturn]] void Unreadable(const std::string& why, const std::string& out) {
  throw std::runtime_error("QueryColumn: cannot read isql's output (" + why +
                           "):\n" + out);
}

// Reads the output of "set list on; set count on; set sqlda_display on;"
// followed by one select: the column descriptions, then each row as a blank
// line and one labelled line per column, then "Records affected: N".
std::vector<std::string> ParseFirstColumn(const std::string& out) {
  std::vector<std::string> lines = SplitLines(out);
  size_t i = 0;
  const std::string count_prefix = "OUTPUT message field count: ";
  while (i < lines.size() && !StartsWith(lines[i], count_prefix)) ++i;
  if (i == lines.size()) Unreadable("no column description", out);
  int column_count = std::atoi(lines[i].c_str() + count_prefix.size());
  if (column_count < 1) Unreadable("no columns", out);
  ++i;

  std::vector<OutputColumn> columns;
  for (; i < lines.size() && static_cast<int>(columns.size()) < column_count;
       ++i) {
    const std::string& line = lines[i];
    if (line.size() > 3 && line[2] == ':' && line.find("sqltype:") == 4) {
      OutputColumn column;
      column.blob = line.find(" BLOB ") != std::string::npos;
      if (i + 1 >= lines.size()) Unreadable("truncated description", out);
      const std::string& names = lines[i + 1];
      size_t alias_at = names.find("  alias: ");
      if (!StartsWith(names, "  :") || alias_at == std::string::npos) {
        Unreadable("column without alias", out);
      }
      column.alias = names.substr(alias_at + 9);
      columns.push_back(column);
      ++i;
    }
  }
  if (static_cast<int>(columns.size()) != column_count) {
    Unreadable("fewer column descriptions than announced", out);
  }
  // The last description's further lines ("  : table: ...").
  while (i < lines.size() && StartsWith(lines[i], "  :")) ++i;

  const std::string affected_prefix = "Records affected: ";
  auto is_row_start = [&](size_t at) {
    return at < lines.size() && LabelledValue(lines[at], columns[0].alias,
                                              nullptr);
  };
  auto is_end = [&](size_t at) {
    while (at < lines.size() && lines[at].empty()) ++at;
    return at == lines.size() || StartsWith(lines[at], affected_prefix);
  };

  std::vector<std::string> values;
  while (true) {
    while (i < lines.size() && lines[i].empty()) ++i;
    if (i == lines.size()) Unreadable("no record count", out);
    if (StartsWith(lines[i], affected_prefix)) break;
    std::string value;
    if (!LabelledValue(lines[i], columns[0].alias, &value)) {
      Unreadable("expected a row at line " + std::to_string(i + 1), out);
    }
    ++i;
    bool is_null = value == "<null>";
    // A BLOB prints its id on the label line and its contents below it.
    std::vector<std::string> parts;
    if (!columns[0].blob || is_null) parts.push_back(value);
    while (i < lines.size()) {
      if (column_count > 1) {
        if (LabelledValue(lines[i], columns[1].alias, nullptr)) break;
      } else if (lines[i].empty()) {
        size_t next = i;
        while (next < lines.size() && lines[next].empty()) ++next;
        if (is_end(next) || is_row_start(next)) break;
      }
      if (is_null) Unreadable("text after <null>", out);
      parts.push_back(lines[i]);
      ++i;
    }
    if (column_count > 1) {
      // Skip the other columns of this row; their values may hold empty
      // lines too, so only an empty line before a row or the end closes it.
      while (i < lines.size()) {
        if (lines[i].empty()) {
          size_t next = i;
          while (next < lines.size() && lines[next].empty()) ++next;
          if (is_end(next) || is_row_start(next)) break;
        }
        ++i;
      }
    }
    std::string joined;
    for (size_t p = 0; p < parts.size(); ++p) {
      if (p > 0) joined += '\n';
      joined += parts[p];
    }
    TrimTrailingBlanks(joined);
    values.push_back(std::move(joined));
  }
  long announced = std::atol(lines[i].c_str() + affected_prefix.size());
  if (announced != static_cast<long>(values.size())) {
    Unreadable("read " + std::to_string(values.size()) + " rows, isql counted " +
                   std::to_string(announced),
               out);
  }
  return values;
}

std::string FixtureCopyBy(Engine engine, const std::string& fixture,
                          int dialect) {
  std::string path = std::string(IBTEST_FIXTURE_DIR) + "/" + fixture;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read fixture " + path);
  std::ostringstream script;
  script << in.rdbuf();
  return CopyOfTemplate(engine, "fixture:" + fixture, FileLabel(fixture),
                        script.str(), dialect);
}

}  // namespace

std::vector<std::string> ServerEngineEnvironment() {
  // The library folder of the test server's engine, for a server of a root
  // file system: the programs that make its databases load
  // libfbclient.so.2 from there.
  const char* library_path = std::getenv("IBTOOLS_TEST_SERVER_ENGINE_LIBRARY_PATH");
  const char* root = std::getenv("IBTOOLS_TEST_SERVER_ROOT");
  if (root == nullptr || *root == '\0') return {"FIREBIRD", "LD_LIBRARY_PATH"};
  if (library_path == nullptr || *library_path == '\0') {
    throw std::runtime_error(
        "IBTOOLS_TEST_SERVER_ROOT needs IBTOOLS_TEST_SERVER_ENGINE_LIBRARY_PATH: the "
        "engine that makes the Firebird 4 server's databases");
  }
  // That engine keeps its locks apart from the engine under test's: two
  // versions of Firebird cannot share one lock folder.
  const char* lock = std::getenv("FIREBIRD_LOCK");
  std::vector<std::string> env = {"FIREBIRD",
                                  std::string("LD_LIBRARY_PATH=") + library_path};
  if (lock != nullptr && *lock != '\0') {
    env.push_back(std::string("FIREBIRD_LOCK=") + lock + "/server-engine");
  }
  return env;
}

std::vector<std::string> EngineEnvironmentFor(const std::string& database) {
  return MadeByServerEngine(database) ? ServerEngineEnvironment()
                                      : std::vector<std::string>{};
}

void NoteServerEngineFile(const std::string& path) {
  ServerFiles& files = TheServerFiles();
  std::lock_guard<std::mutex> lock(files.mutex);
  files.paths.insert(path);
}

std::string FixtureCopy(const std::string& fixture, int dialect) {
  return FixtureCopyBy(Engine::kUnderTest, fixture, dialect);
}

std::string ServerFixtureCopy(const std::string& fixture, int dialect) {
  return FixtureCopyBy(Engine::kServer, fixture, dialect);
}

std::string DatabaseFromSql(const std::string& sql, int dialect) {
  return CopyOfTemplate(Engine::kUnderTest, "sql:" + sql, "sql", sql, dialect);
}

std::string ServerDatabaseFromSql(const std::string& sql, int dialect) {
  return CopyOfTemplate(Engine::kServer, "sql:" + sql, "sql", sql, dialect);
}

std::string TempPath(const std::string& name) {
  if (name.empty() || name == "." || name == ".." ||
      name.find('/') != std::string::npos || StartsWith(name, "ibtest-")) {
    throw std::invalid_argument("TempPath: not a plain file name of a test: " +
                                name);
  }
  return ProcessTempFolder() + "/" + name;
}

std::string Isql(const std::string& database, const std::string& script,
                 int dialect, const std::string& user,
                 const std::string& password) {
  std::vector<std::string> args = {"-q", "-bail"};
  if (dialect > 0) {
    CheckDialect(dialect);
    args.push_back("-sqldialect");
    args.push_back(std::to_string(dialect));
  }
  if (!user.empty()) {
    args.push_back("-user");
    args.push_back(user);
    if (!password.empty()) {
      args.push_back("-password");
      args.push_back(password);
    }
  }
  args.push_back(database);
  ProgramResult result =
      RunProgramWithInput(IBTEST_ISQL, args, script, DatabaseEnvironment(database, user));
  if (IsqlFailed(result)) {
    throw std::runtime_error("isql on " + database + " failed: " +
                             DescribeIsql(result));
  }
  return result.out;
}

std::vector<std::string> QueryColumn(const std::string& database,
                                     const std::string& select, int dialect,
                                     const std::string& user,
                                     const std::string& password) {
  std::string statement = select;
  while (!statement.empty() &&
         (statement.back() == ';' || std::isspace(
                                         static_cast<unsigned char>(
                                             statement.back())))) {
    statement.pop_back();
  }
  // sqlda_display names the columns, so a row's first line can be told from
  // a value's continuation; count gives the number of rows to check against.
  std::string script =
      "set list on;\nset count on;\nset sqlda_display on;\n" + statement +
      ";\n";
  return ParseFirstColumn(Isql(database, script, dialect, user, password));
}

std::string LimboTransactions(const std::string& database, const std::string& user,
                              const std::string& password) {
  std::vector<std::string> args = {"-list"};
  if (!user.empty()) {
    args.insert(args.end(), {"-user", user, "-password", password});
  }
  args.push_back(database);
  ProgramResult result = RunProgram(IBTEST_GFIX, args, DatabaseEnvironment(database, user));
  if (result.exit_code != 0) {
    throw std::runtime_error("gfix -list on " + database + " failed: " + result.out +
                             result.err);
  }
  return result.out + result.err;
}

}  // namespace ibtest
