#ifndef IBTEST_SERVER_MESSAGES_H_
#define IBTEST_SERVER_MESSAGES_H_

#include <string>

namespace ibtest {

// The lines that a Firebird 4 test server adds to some of its refusals, as
// the client library under test prints them, for tests whose expected text
// is the server's message: each is empty with a Firebird 3 server (see
// TestServer::MajorVersion), else "\r\n" and the line, to be appended to the
// line it follows. A client library older than the server (Firebird 3's)
// does not know these status codes and prints "unknown ISC error <code>" for
// each, without its argument. For the engine under test, embedded, there is
// nothing to add: these are the server's. Throw std::runtime_error when the
// engine's version cannot be read (EngineMajorVersion).

// After "no permission for ... access to ...": the user whose rights were
// checked, "Effective user is USER".
std::string EffectiveUserLine(const std::string& user);

// After the refusal of a task that only the owner or SYSDBA may ask for
// (DeniedTaskMessage): the privilege missing, "System privilege PRIVILEGE
// is missing".
std::string MissingPrivilegeLine(const std::string& privilege);

}  // namespace ibtest

#endif  // IBTEST_SERVER_MESSAGES_H_
