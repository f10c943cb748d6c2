#ifndef IBTEST_UDR_MODULE_H_
#define IBTEST_UDR_MODULE_H_

// The tests' UDR module (testing/udr/ibtest_udr.cc), found by the embedded
// engine under test: the server creates an external procedure or function
// of the UDR engine only while it can load the module the routine names
// ("UDR module not loaded" otherwise) and find its entry point there. It
// looks for modules in the folder its plugins.conf gives the UDR plugin
// (plugins/udr below its root) and refuses a module name with a path
// ("Invalid module name").

#include <string>
#include <vector>

namespace ibtest {

// The changes to a program's environment (for RunProgram) under which the
// embedded engine under test loads the module ibtest_udr, whose entry
// points are "ibtest_udr!procedure", "ibtest_udr!function" and
// "ibtest_udr!trigger". For an engine of the build's own (Firebird 4 or 5
// from scripts/engine.sh, in the build folder) the module is copied into
// its root's plugins/udr, unless the same file is there, and nothing
// changes. For the system's Firebird 3 nothing is written outside the
// build: a private root in the process's temporary folder, made on the
// first call, holds a plugins.conf whose UDR folder is the module's own in
// the build, and copies of the files that FIREBIRD moves with the root
// (firebird.conf, databases.conf, firebird.msg, intl/; the plugins stay
// where they are installed); the change is "FIREBIRD=<that root>". Throws
// std::runtime_error when a file cannot be copied or written.
// Thread-safe.
std::vector<std::string> UdrModuleEnvironment();

}  // namespace ibtest

#endif  // IBTEST_UDR_MODULE_H_
