#include "process_temp_folder.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

namespace ibtest {
namespace {

struct ProcessEndState {
  std::mutex mutex;
  std::string folder;
  pid_t owner = 0;
  bool ended = false;
  std::vector<std::function<void()>> actions;
};

// Never destroyed: the exit handler needs it after static destructors of
// other translation units may have run.
ProcessEndState& State() {
  static ProcessEndState* state = new ProcessEndState;
  return *state;
}

void RunProcessEnd() {
  ProcessEndState& state = State();
  // A child forked by a test (a death test, say) inherits this handler; the
  // folder and the server belong to the parent, so the child leaves them.
  if (getpid() != state.owner) return;
  std::vector<std::function<void()>> actions;
  std::string folder;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    actions.swap(state.actions);
    folder.swap(state.folder);
    state.ended = true;
  }
  for (auto it = actions.rbegin(); it != actions.rend(); ++it) (*it)();
  if (!folder.empty()) RemoveTree(folder);
}

std::string TempRoot() {
  const char* tmpdir = std::getenv("TMPDIR");
  std::string root = (tmpdir != nullptr && *tmpdir != '\0') ? tmpdir : "/tmp";
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

}  // namespace

const std::string& ProcessTempFolder() {
  ProcessEndState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  // A folder made while the process ends would never be removed.
  if (state.ended && state.owner == getpid()) {
    throw std::runtime_error("the test process is ending; no temporary folder");
  }
  if (state.folder.empty() || state.owner != getpid()) {
    std::string pattern = TempRoot() + "/ibtest.XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) {
      throw std::runtime_error("cannot make a temporary folder from " +
                               pattern + ": " + std::strerror(errno));
    }
    std::error_code ec;
    std::string folder =
        std::filesystem::canonical(buffer.data(), ec).string();
    state.folder = ec ? std::string(buffer.data()) : folder;
    // Registered once per owning process; a forked child that makes its own
    // folder registers again, and the owner check keeps the two apart.
    if (state.owner != getpid()) {
      // Actions inherited through fork stop the parent's processes: not ours.
      state.actions.clear();
      state.ended = false;
      state.owner = getpid();
      std::atexit(RunProcessEnd);
    }
  }
  return state.folder;
}

void AtProcessEnd(std::function<void()> action) {
  ProcessTempFolder();
  ProcessEndState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.actions.push_back(std::move(action));
}

void RemoveTree(const std::string& path) noexcept {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

}  // namespace ibtest
