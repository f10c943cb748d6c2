#include "server_messages.h"

#include "engine_facts.h"
#include "test_server.h"

namespace ibtest {
namespace {

// Firebird 4's codes for the two lines (isc_effective_user,
// isc_miss_prvlg), unknown to Firebird 3's client library.
constexpr long kEffectiveUserCode = 335545254;
constexpr long kMissingPrivilegeCode = 335545112;

// The line of `code` with its text `known`, as the client library prints it.
std::string ServerLine(long code, const std::string& known) {
  if (TestServer::MajorVersion() < 4) return "";
  if (EngineMajorVersion() < 4) return "\r\nunknown ISC error " + std::to_string(code);
  return "\r\n" + known;
}

}  // namespace

std::string EffectiveUserLine(const std::string& user) {
  return ServerLine(kEffectiveUserCode, "Effective user is " + user);
}

std::string MissingPrivilegeLine(const std::string& privilege) {
  return ServerLine(kMissingPrivilegeCode, "System privilege " + privilege + " is missing");
}

}  // namespace ibtest
