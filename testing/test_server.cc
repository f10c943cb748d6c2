#include "test_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "fixture_database.h"
#include "process_temp_folder.h"
#include "run_program.h"
#include "server_test_list.h"

#ifndef IBTEST_ISQL
#define IBTEST_ISQL "isql-fb"
#endif
#ifndef IBTEST_SERVER
#define IBTEST_SERVER "/usr/sbin/firebird"
#endif
#ifndef IBTEST_CONF_DIR
#define IBTEST_CONF_DIR "/etc/firebird/3.0"
#endif
#ifndef IBTEST_LIB_DIR
#define IBTEST_LIB_DIR "/usr/lib/x86_64-linux-gnu/firebird/3.0"
#endif
#ifndef IBTEST_SECURITY_DB
#define IBTEST_SECURITY_DB "/var/lib/firebird/3.0/system/security3.fdb"
#endif
#ifndef IBTEST_CHROOT_PROGRAM
#define IBTEST_CHROOT_PROGRAM "/usr/sbin/chroot"
#endif

namespace ibtest {
namespace {

namespace fs = std::filesystem;

constexpr auto kStartTimeout = std::chrono::seconds(10);
// A clean stop takes 5-150 ms here. Firebird 3 sometimes ignores a SIGTERM
// that comes within about a second of its start (its shutdown thread
// swallows it), so the wait is short and SIGKILL, harmless for test
// databases, follows.
constexpr auto kStopTimeout = std::chrono::seconds(2);
constexpr auto kPollInterval = std::chrono::milliseconds(10);

// Settings of firebird.conf that the private server must not take from the
// installed file; the installed lines are commented out, since Firebird
// reads the first of two lines with the same name.
const char* const kOwnSettings[] = {
    "RemoteServicePort", "RemoteServiceName", "RemoteBindAddress",
    "SecurityDatabase",  "IpcName",           "TempDirectories",
    "RemoteAuxPort",
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path);
}

// Copies the bytes behind `from`, following symbolic links, so the private
// root holds real files rather than links into the installation.
void CopyReal(const std::string& from, const std::string& to) {
  std::error_code ec;
  fs::copy_file(fs::canonical(from), to, fs::copy_options::overwrite_existing,
                ec);
  if (ec) {
    throw std::runtime_error("cannot copy " + from + " to " + to + ": " +
                             ec.message());
  }
}

// The file `path` of a root file system at `chroot` as a path on this
// machine, its symbolic links followed as the root resolves them: an
// absolute link target is inside the root too (Debian's packages link
// /usr/lib/.../fbintl.conf to /etc/firebird/...).
std::string InRoot(const std::string& chroot, std::string path) {
  for (int links = 0; links < 40; ++links) {
    std::error_code ec;
    const fs::path host = chroot + path;
    if (!fs::is_symlink(host, ec)) return host.string();
    const fs::path target = fs::read_symlink(host, ec);
    if (ec) break;
    path = target.is_absolute() ? target.string()
                                : (fs::path(path).parent_path() / target).string();
  }
  throw std::runtime_error("cannot resolve " + path + " in " + chroot);
}

void MakeFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    throw std::runtime_error("cannot make folder " + path + ": " +
                             std::strerror(errno));
  }
}

std::string RandomText(size_t length) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device device;
  std::uniform_int_distribution<size_t> pick(0, sizeof kAlphabet - 2);
  std::string text;
  for (size_t i = 0; i < length; ++i) text += kAlphabet[pick(device)];
  return text;
}

std::string SettingName(const std::string& line) {
  size_t start = line.find_first_not_of(" \t");
  if (start == std::string::npos || line[start] == '#') return "";
  size_t end = start;
  while (end < line.size() &&
         (std::isalnum(static_cast<unsigned char>(line[end])) ||
          line[end] == '_')) {
    ++end;
  }
  return line.substr(start, end - start);
}

// Where the server's files are installed: the paths as the server sees
// them, inside its root file system when it has one.
struct Installation {
  std::string chroot;  // empty: the system's own root
  std::string server;
  std::string isql;    // run there to set the security database's password
  std::string conf_dir;
  std::string lib_dir;  // firebird.msg, intl/
  // Named in the private plugins.conf: Firebird 4 looks for its plugins
  // below FIREBIRD, the private root, which holds none (and refuses a
  // symbolic link to them). Empty: the installed plugins.conf is copied, as
  // Firebird 3 finds its plugins where they are installed.
  std::string plugin_dir;
  std::string security_db;
  int version;
};

// The server of IBTOOLS_TEST_SERVER_ROOT, a root file system holding Debian's
// firebird4.0-server (scripts/fb4-server.sh), or else the system's Firebird 3.
Installation TheInstallation() {
  const char* root = std::getenv("IBTOOLS_TEST_SERVER_ROOT");
  if (root != nullptr && *root != '\0') {
    std::string chroot = root;
    while (chroot.size() > 1 && chroot.back() == '/') chroot.pop_back();
    const std::string bin = "/usr/lib/firebird/4.0/bin";
    const std::string lib = "/usr/lib/x86_64-linux-gnu/firebird/4.0";
    return {chroot,
            bin + "/firebird",
            bin + "/isql-fb",
            "/etc/firebird/4.0",
            lib,
            lib + "/plugins",
            "/var/lib/firebird/4.0/system/security4.fdb",
            4};
  }
  return {"", IBTEST_SERVER, IBTEST_ISQL, IBTEST_CONF_DIR, IBTEST_LIB_DIR, "",
          IBTEST_SECURITY_DB, 3};
}

// The plugins of a Firebird 4 server that are modules of their own, and
// their file names (Arc4 is built in).
const char* const kPluginModules[][2] = {
    {"Engine13", "libEngine13.so"},
    {"Srp", "libSrp.so"},
    {"Srp256", "libSrp.so"},
    {"Legacy_Auth", "libLegacy_Auth.so"},
    {"Legacy_UserManager", "libLegacy_UserManager.so"},
    {"ChaCha", "libChaCha.so"},
    {"ChaCha64", "libChaCha.so"},
    {"fbtrace", "libfbtrace.so"},
};

// plugins.conf for a server whose plugins are in `plugin_dir`: every plugin
// with its module's absolute path; UDR as the installed file configures it,
// with its folder named the same way.
std::string PluginsConf(const std::string& plugin_dir) {
  std::string text = "# Plugins of the private test server\n";
  for (const auto& plugin : kPluginModules) {
    text += std::string("Plugin = ") + plugin[0] + " {\n  Module = " + plugin_dir +
            "/" + plugin[1] + "\n}\n";
  }
  text += "Plugin = UDR {\n  Module = " + plugin_dir +
          "/libudr_engine.so\n  Config = UDR_config\n}\n";
  text += "Config = UDR_config {\n  path = " + plugin_dir + "/udr\n}\n";
  return text;
}

// True for an "include" line of firebird.conf: the private copy leaves them
// out, since the file it names is not copied ("Invalid include operator").
bool IsInclude(const std::string& line) {
  size_t start = line.find_first_not_of(" \t");
  return start != std::string::npos && line.compare(start, 8, "include ") == 0;
}

bool IsOwnSetting(const std::string& name) {
  for (const char* own : kOwnSettings) {
    if (strcasecmp(name.c_str(), own) == 0) return true;
  }
  return false;
}

bool AcceptsConnections(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool connected =
      ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) ==
      0;
  ::close(fd);
  return connected;
}

std::mutex& InstanceMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

}  // namespace

int UnusedPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    throw std::runtime_error(std::string("socket failed: ") +
                             std::strerror(errno));
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = 0;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    int err = errno;
    ::close(fd);
    throw std::runtime_error(std::string("cannot pick a free port: ") +
                             std::strerror(err));
  }
  ::close(fd);
  return ntohs(address.sin_port);
}

TestServer& TestServer::Instance() {
  CheckListedServerTest();
  std::lock_guard<std::mutex> lock(InstanceMutex());
  // Never destroyed: the stop at process end runs from an exit handler,
  // which may come after static destructors.
  static TestServer* server = nullptr;
  if (server == nullptr) {
    server = new TestServer;
    TestServer* registered = server;
    AtProcessEnd([registered] {
      registered->Stop();
      // A folder inside a root file system is not in the temporary folder
      // that the process end removes.
      if (!registered->chroot_.empty() && !registered->root_.empty()) {
        RemoveTree(registered->root_);
      }
    });
  }
  if (!server->Running()) {
    if (!server->prepared_) server->Prepare();
    server->Start();
  }
  return *server;
}

TestServer::TestServer()
    : chroot_(TheInstallation().chroot),
      password_(RandomText(24)),
      ipc_name_("IBTEST_" + std::to_string(::getpid()) + "_" + RandomText(8)) {
  // A root file system's folder is made by Prepare.
  if (chroot_.empty()) root_ = server_root_ = ProcessTempFolder() + "/ibtest-server";
}

std::string TestServer::Dsn(const std::string& path) const {
  return "127.0.0.1/" + std::to_string(port_) + ":" + ServerPath(path);
}

std::string TestServer::ServerPath(const std::string& path) const {
  if (chroot_.empty() || path.size() <= chroot_.size() ||
      path.compare(0, chroot_.size(), chroot_) != 0 || path[chroot_.size()] != '/') {
    return path;
  }
  return path.substr(chroot_.size());
}

int TestServer::MajorVersion() { return TheInstallation().version; }

std::string TestServer::NewDatabase(const std::string& fixture, int dialect) {
  return MoveIn(ServerFixtureCopy(fixture, dialect));
}

std::string TestServer::NewDatabaseFromSql(const std::string& sql, int dialect) {
  return MoveIn(ServerDatabaseFromSql(sql, dialect));
}

std::string TestServer::MoveIn(const std::string& copy) {
  std::string path = root_ + "/databases/" + fs::path(copy).filename().string();
  if (::rename(copy.c_str(), path.c_str()) != 0) {
    int err = errno;
    // A root file system elsewhere than the temporary folder may be on
    // another file system: copied there instead.
    std::error_code ec;
    if (err == EXDEV && fs::copy_file(copy, path, ec) && !ec) {
      ::unlink(copy.c_str());
    } else {
      ::unlink(copy.c_str());
      ::unlink(path.c_str());
      throw std::runtime_error("cannot move " + copy + " to " + path + ": " +
                               std::strerror(err));
    }
  }
  NoteServerEngineFile(path);
  return path;
}

std::string TestServer::LogTail(size_t bytes) const {
  std::string log;
  try {
    log = ReadFile(root_ + "/server.log");
  } catch (const std::exception&) {
    return "(no server log)";
  }
  if (log.size() > bytes) log = "..." + log.substr(log.size() - bytes);
  return log.empty() ? "(server log is empty)" : log;
}

void TestServer::Prepare() {
  if (!chroot_.empty()) {
    // A folder of this process's own in the root's /tmp, where the server
    // sees it.
    MakeFolder(chroot_ + "/tmp");
    std::string pattern = chroot_ + "/tmp/ibtest-server-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("cannot make a folder in " + chroot_ + "/tmp: " +
                               std::strerror(errno));
    }
    root_ = pattern;
    server_root_ = ServerPath(root_);
  }
  MakeFolder(root_);
  MakeFolder(root_ + "/lock-setup");
  MakeFolder(root_ + "/tmp");
  MakeFolder(root_ + "/intl");
  MakeFolder(root_ + "/databases");
  const Installation installed = TheInstallation();
  const std::string lib_dir = chroot_ + installed.lib_dir;
  const std::string& plugin_dir = installed.plugin_dir;
  if (plugin_dir.empty()) {
    CopyReal(InRoot(chroot_, installed.conf_dir + "/plugins.conf"), root_ + "/plugins.conf");
  } else {
    WriteFile(root_ + "/plugins.conf", PluginsConf(plugin_dir));
  }
  CopyReal(InRoot(chroot_, installed.conf_dir + "/fbtrace.conf"), root_ + "/fbtrace.conf");
  CopyReal(InRoot(chroot_, installed.lib_dir + "/firebird.msg"), root_ + "/firebird.msg");
  for (const auto& entry : fs::directory_iterator(lib_dir + "/intl")) {
    const std::string name = entry.path().filename().string();
    CopyReal(InRoot(chroot_, installed.lib_dir + "/intl/" + name), root_ + "/intl/" + name);
  }
  CopyReal(InRoot(chroot_, installed.security_db), root_ + "/security3.fdb");
  ::chmod((root_ + "/security3.fdb").c_str(), 0660);
  // Not a copy of the installed alias list: its security.db alias names the
  // installed security database, which this server must never open.
  WriteFile(root_ + "/databases.conf",
            "# Aliases of the private test server\n"
            "security.db = " + server_root_ + "/security3.fdb\n");
  WriteFirebirdConf();

  // The server's own Firebird (its security database), whatever engine the
  // tests run on embedded: the system's Firebird 3, or the root's isql run
  // inside the root.
  std::vector<std::string> env = ServerEngineEnvironment();
  std::string isql = installed.isql;
  std::vector<std::string> isql_args;
  if (!chroot_.empty()) {
    // The host's engine library path means nothing inside the root.
    env = {"FIREBIRD", "LD_LIBRARY_PATH"};
    isql_args = {chroot_, isql};
    isql = IBTEST_CHROOT_PROGRAM;
  }
  env.insert(env.end(), {"FIREBIRD=" + server_root_,
                         "FIREBIRD_LOCK=" + server_root_ + "/lock-setup",
                         "FIREBIRD_TMP=" + server_root_ + "/tmp", "ISC_USER", "ISC_PASSWORD"});
  const std::string security_db = server_root_ + "/security3.fdb";
  auto args = [&isql_args](std::vector<std::string> more) {
    std::vector<std::string> all = isql_args;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  // A user change acts on the security database configured for the
  // attachment; were the private firebird.conf not in force, that would be
  // the installed one. Only a copy that is its own security database is
  // changed.
  ProgramResult check = RunProgramWithInput(
      isql, args({"-q", "-bail", security_db}),
      "set list on;\nselect mon$sec_database from mon$database;\n", env);
  if (check.exit_code != 0 ||
      check.out.find("MON$SEC_DATABASE") == std::string::npos ||
      check.out.find("Self") == std::string::npos) {
    throw std::runtime_error(
        "the private security database copy " + security_db +
        " is not its own security database; its password is left alone:\n" +
        check.out + check.err);
  }
  ProgramResult set = RunProgramWithInput(
      isql, args({"-q", "-bail", "-user", "SYSDBA", security_db}),
      "create or alter user SYSDBA password '" + password_ +
          "' using plugin Srp;\ncommit;\n",
      env);
  if (set.exit_code != 0 ||
      set.err.find("Statement failed") != std::string::npos) {
    throw std::runtime_error("cannot set SYSDBA's password in " + security_db +
                             ":\n" + set.out + set.err);
  }
  prepared_ = true;
}

void TestServer::WriteFirebirdConf() const {
  std::istringstream installed(
      ReadFile(InRoot(chroot_, TheInstallation().conf_dir + "/firebird.conf")));
  std::string text;
  std::string line;
  while (std::getline(installed, line)) {
    if (IsInclude(line)) {
      text += "# (left out by the test server) " + line + "\n";
    } else if (IsOwnSetting(SettingName(line))) {
      text += "# (replaced by the test server) " + line + "\n";
    } else {
      text += line + "\n";
    }
  }
  text += "\n# Settings of the private test server\n";
  text += "RemoteServicePort = " + std::to_string(port_) + "\n";
  text += "RemoteBindAddress = 127.0.0.1\n";
  text += "RemoteAuxPort = 0\n";
  text += "SecurityDatabase = " + server_root_ + "/security3.fdb\n";
  text += "IpcName = " + ipc_name_ + "\n";
  text += "TempDirectories = " + server_root_ + "/tmp\n";
  WriteFile(root_ + "/firebird.conf", text);
}

void TestServer::Start() {
  port_ = UnusedPort();
  WriteFirebirdConf();
  // A fresh lock folder for each start: one killed with SIGKILL leaves its
  // shared memory files behind, and nothing is gained by reusing them.
  const std::string lock_name = "/lock-" + std::to_string(start_count_++);
  MakeFolder(root_ + lock_name);

  // Built before fork: the child may only make async-signal-safe calls.
  // The server loads its own installation's libraries, not the engine under
  // test's (nor, in a root file system, the host's).
  std::vector<std::string> changes = ServerEngineEnvironment();
  if (!chroot_.empty()) changes = {"FIREBIRD", "LD_LIBRARY_PATH"};
  changes.insert(changes.end(), {"FIREBIRD=" + server_root_,
                                 "FIREBIRD_LOCK=" + server_root_ + lock_name,
                                 "FIREBIRD_TMP=" + server_root_ + "/tmp", "ISC_USER",
                                 "ISC_PASSWORD"});
  std::vector<std::string> env = MergedEnvironment(changes);
  std::vector<char*> envp;
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string program = TheInstallation().server;
  std::string name = "firebird";
  // No "-p <port>": the server takes its listening address from the -p
  // argument when one is given and then ignores RemoteBindAddress, listening
  // on every interface. The port comes from RemoteServicePort instead.
  char* argv[] = {name.data(), nullptr};
  std::string log_path = root_ + "/server.log";
  std::string new_root = chroot_;
  std::string work_dir = server_root_;

  int log_fd = ::open(log_path.c_str(),
                      O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (log_fd < 0) {
    throw std::runtime_error("cannot open " + log_path + ": " +
                             std::strerror(errno));
  }
  int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  const pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid < 0) {
    int err = errno;
    ::close(log_fd);
    if (null_fd >= 0) ::close(null_fd);
    throw std::runtime_error(std::string("fork failed: ") +
                             std::strerror(err));
  }
  if (pid == 0) {
    // The server must not outlive the test process, even when that crashes.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    sigset_t empty;
    sigemptyset(&empty);
    sigprocmask(SIG_SETMASK, &empty, nullptr);
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &dfl, nullptr);
    // Its own process group keeps a terminal's Ctrl-C from reaching the
    // server before the test process has stopped it in order.
    ::setpgid(0, 0);
    if (!new_root.empty() && ::chroot(new_root.c_str()) != 0) ::_exit(127);
    if (::chdir(work_dir.c_str()) != 0) ::_exit(127);
    int in = ::fcntl(null_fd, F_DUPFD_CLOEXEC, 3);
    int log = ::fcntl(log_fd, F_DUPFD_CLOEXEC, 3);
    if (in < 0 || log < 0 || ::dup2(in, 0) < 0 || ::dup2(log, 1) < 0 ||
        ::dup2(log, 2) < 0) {
      ::_exit(127);
    }
    if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
      for (int fd = 3; fd < 65536; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    ::execve(program.c_str(), argv, envp.data());
    static const char kFailed[] = "exec of the server failed\n";
    ssize_t ignored = ::write(2, kFailed, sizeof kFailed - 1);
    (void)ignored;
    ::_exit(127);
  }
  ::close(log_fd);
  if (null_fd >= 0) ::close(null_fd);
  pid_ = pid;

  const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  while (true) {
    int status;
    pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      pid_ = 0;
      throw std::runtime_error("the test server ended at start (status " +
                               std::to_string(status) + "); log " + log_path +
                               ":\n" + LogTail());
    }
    if (AcceptsConnections(port_)) return;
    if (std::chrono::steady_clock::now() >= deadline) {
      Stop();
      throw std::runtime_error(
          "the test server did not accept connections on 127.0.0.1:" +
          std::to_string(port_) + " within 10 s; log " + log_path + ":\n" +
          LogTail());
    }
    std::this_thread::sleep_for(kPollInterval);
  }
}

bool TestServer::Running() {
  if (pid_ <= 0) return false;
  int status;
  pid_t done = ::waitpid(pid_, &status, WNOHANG);
  if (done == pid_ || (done < 0 && errno == ECHILD)) {
    pid_ = 0;
    return false;
  }
  return true;
}

void TestServer::Stop() {
  if (pid_ <= 0) return;
  const pid_t pid = pid_;
  pid_ = 0;
  if (::kill(pid, SIGTERM) != 0 && errno == ESRCH) {
    ::waitpid(pid, nullptr, WNOHANG);
    return;
  }
  const auto deadline = std::chrono::steady_clock::now() + kStopTimeout;
  while (std::chrono::steady_clock::now() < deadline) {
    pid_t done = ::waitpid(pid, nullptr, WNOHANG);
    if (done == pid || (done < 0 && errno == ECHILD)) return;
    std::this_thread::sleep_for(kPollInterval);
  }
  ::kill(pid, SIGKILL);
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace ibtest
