/*
 * Makes the tests' UDR module reachable by the engine under test, in one of two ways chosen at
 * build time by IBTEST_ENGINE_LIBRARY_PATH. With a library path, PlaceInEngineRoot writes the
 * module into that engine's plugins/udr, and the environment needs no change. Without one,
 * MakePrivateRoot builds a Firebird root in the process's temporary folder whose plugins.conf
 * points the UDR plugin at the module's build folder, and the environment sets FIREBIRD to it.
 * UdrModuleEnvironment does this under a mutex until one call succeeds, then hands every caller a
 * copy of the stored result.
 */
#include "udr_module.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "process_temp_folder.h"

#ifndef IBTEST_UDR_MODULE
#error "IBTEST_UDR_MODULE must name the built UDR module"
#endif
#ifndef IBTEST_ENGINE_LIBRARY_PATH
// An empty path selects the private root of the system's Firebird 3 in UdrModuleEnvironment.
#define IBTEST_ENGINE_LIBRARY_PATH ""
#endif
#ifndef IBTEST_CONF_DIR
// The folder whose installed configuration files the private root copies.
#define IBTEST_CONF_DIR "/etc/firebird/3.0"
#endif
#ifndef IBTEST_LIB_DIR
#define IBTEST_LIB_DIR "/usr/lib/x86_64-linux-gnu/firebird/3.0"
#endif

namespace ibtest {
namespace {

namespace fs = std::filesystem;

std::string ReadWhole(const fs::path& path) {
  // A missing or unreadable file gives an empty string rather than an error; PlaceInEngineRoot
  // relies on this when the target does not exist yet.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteWhole(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void CopyFollowingLinks(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  // Links are resolved first, so the copy holds the file's content rather than a link.
  fs::copy_file(fs::canonical(from, ec), to, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    throw std::runtime_error("cannot copy " + from.string() + " to " + to.string() + ": " +
                             ec.message());
  }
}

// Puts the module into the engine root's plugins/udr. Tests run in
// parallel, and an engine may have the file loaded: a copy of the
// process's own is renamed into its place, replacing the name only.
void PlaceInEngineRoot(const fs::path& library_path) {
  const fs::path module = IBTEST_UDR_MODULE;
  const fs::path folder = library_path / ".." / "plugins" / "udr";
  const fs::path target = folder / module.filename();
  const std::string content = ReadWhole(module);
  if (content.empty()) throw std::runtime_error("cannot read " + module.string());
  // Same content means nothing to do, so a file an engine may have loaded is left alone.
  if (ReadWhole(target) == content) return;
  // The process id keeps parallel test processes from writing the same temporary name.
  const fs::path copy =
      folder / (module.filename().string() + ".ibtest-" + std::to_string(::getpid()));
  WriteWhole(copy, content);
  std::error_code ec;
  // The rename replaces only the directory entry, so a process that has the old file open or
  // mapped keeps its old content.
  fs::rename(copy, target, ec);
  if (ec) {
    throw std::runtime_error("cannot put " + module.string() + " into " + folder.string() +
                             ": " + ec.message());
  }
}

// The private root of the system's Firebird 3, whose UDR folder is the
// module's own.
std::string MakePrivateRoot() {
  // The folder is fixed per process, so a later retry reuses and overwrites the same files.
  const fs::path root = ProcessTempFolder() + "/udr-root";
  std::error_code ec;
  fs::create_directories(root / "intl", ec);
  if (ec) throw std::runtime_error("cannot make " + root.string() + ": " + ec.message());
  CopyFollowingLinks(fs::path(IBTEST_CONF_DIR) / "firebird.conf", root / "firebird.conf");
  CopyFollowingLinks(fs::path(IBTEST_CONF_DIR) / "databases.conf", root / "databases.conf");
  CopyFollowingLinks(fs::path(IBTEST_LIB_DIR) / "firebird.msg", root / "firebird.msg");
  // The character sets' module and its configuration, which names it
  // below the root.
  for (const fs::directory_entry& entry :
       fs::directory_iterator(fs::path(IBTEST_LIB_DIR) / "intl")) {
    CopyFollowingLinks(entry.path(), root / "intl" / entry.path().filename());
  }
  // The path names the folder that holds the built module, so the engine finds it there without
  // anything being written outside the build.
  WriteWhole(root / "plugins.conf",
             "# The UDR plugin of the tests' engine, finding the tests' module\n"
             "Plugin = UDR {\n"
             "  Module = $(dir_plugins)/udr_engine\n"
             "  Config = UDR_config\n"
             "}\n"
             "Config = UDR_config {\n"
             "  path = " + fs::path(IBTEST_UDR_MODULE).parent_path().string() + "\n"
             "}\n");
  return root.string();
}

}  // namespace

std::vector<std::string> UdrModuleEnvironment() {
  static std::mutex mutex;
  // This stays null when setup throws, so the next call tries again.
  static std::vector<std::string>* environment = nullptr;
  std::lock_guard<std::mutex> lock(mutex);
  if (environment == nullptr) {
    const std::string library_path = IBTEST_ENGINE_LIBRARY_PATH;
    std::vector<std::string> changes;
    if (!library_path.empty()) {
      PlaceInEngineRoot(library_path);
    } else {
      changes.push_back("FIREBIRD=" + MakePrivateRoot());
    }
    // The result is stored only after setup has succeeded.
    environment = new std::vector<std::string>(std::move(changes));
  }
  return *environment;
}

}  // namespace ibtest
