#include "TIBDatabase.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>

#include "EIBError.h"
#include "IBErrorCodes.h"
#include "TIBSQL.h"
#include "TIBTransaction.h"
#include "engine_facts.h"
#include "fixture_database.h"
#include "test_connection.h"
#include "server_messages.h"
#include "test_server.h"

namespace ibx {
namespace {

std::string AttachError(const std::string& name, const std::string& user = "",
                        const std::string& password = "") {
  TIBDatabase database;
  database.DatabaseName = name;
  database.LoginPrompt = false;
  database.Params.SetValue("user_name", user);
  database.Params.SetValue("password", password);
  try {
    database.Open();
  } catch (const EIBError& e) {
    EXPECT_FALSE(database.Connected());
    return e.what();
  }
  return "attached";
}

TEST(TIBDatabase, AttachesEmbeddedAndDetaches) {
  TIBDatabase database;
  database.DatabaseName = ibtest::FixtureCopy("layer.sql");
  database.LoginPrompt = false;
  EXPECT_FALSE(database.Connected());
  database.Open();
  EXPECT_TRUE(database.Connected());
  database.Open();  // already connected: nothing happens
  database.Close();
  EXPECT_FALSE(database.Connected());
  database.Close();
}

// The client library reads the locale's character set at its first
// conversion; under the C locale (this test's process sets no other) a
// name outside ASCII still attaches, and later ones too.
TEST(TIBDatabase, AttachesPathsOutsideAsciiUnderTheCLocale) {
  ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
  for (const char* name : {"layer \xc3\xa4.fdb", "\xd0\xb1\xd0\xb0\xd0\xb7\xd0\xb0.fdb"}) {
    SCOPED_TRACE(name);
    const std::string copy = ibtest::FixtureCopy("layer.sql");
    const std::string path = ibtest::TempPath(name);
    ASSERT_EQ(std::rename(copy.c_str(), path.c_str()), 0);
    TIBDatabase database;
    database.DatabaseName = path;
    database.LoginPrompt = false;
    database.Open();
    EXPECT_TRUE(database.Connected());
    database.Close();
  }
  EXPECT_EQ(AttachError(ibtest::TempPath("missing \xc3\xa4.fdb")).find("Cannot transliterate"),
            std::string::npos);
}

TEST(TIBDatabase, EmptyNameFailsAtAttachWithTheLayersMessage) {
  EXPECT_EQ(AttachError(""), "Database name is missing");
  EXPECT_EQ(AttachError("", "sysdba", "x"), "Database name is missing");
}

TEST(TIBDatabase, MissingFileCarriesTheLibraryMessageLines) {
  std::string path = ibtest::TempPath("no-such.fdb");
  std::string message = AttachError(path);
  EXPECT_EQ(message, "I/O error during \"open\" operation for file \"" + path +
                         "\"\r\nError while trying to open file\r\nNo such file or directory");
}

TEST(TIBDatabase, UnknownParameterNameIsRefusedBeforeAttaching) {
  TIBDatabase database;
  database.DatabaseName = ibtest::FixtureCopy("layer.sql");
  database.Params.Add("colour=blue");
  try {
    database.Open();
    FAIL() << "attached with an unknown parameter";
  } catch (const EIBError& e) {
    EXPECT_STREQ(e.what(), "Unknown database parameter: colour");
  }
}

TEST(TIBDatabase, TellsTheDialectOfTheDatabase) {
  for (int dialect : {1, 3}) {
    TIBDatabase database;
    database.DatabaseName = ibtest::FixtureCopy("layer.sql", dialect);
    EXPECT_THROW(database.DBSQLDialect(), EIBError);
    database.Open();
    EXPECT_EQ(database.DBSQLDialect(), dialect);
  }
}

// An embedded engine tells one version, the engine's; the client library
// is the engine's own, whose version names the same Firebird ("LI-V6.3.11
// Firebird 3.0": its first number counts on from InterBase's).
TEST(TIBDatabase, TellsTheEnginesVersionAndTheClientLibrarys) {
  const std::string major = std::to_string(ibtest::EngineMajorVersion());
  const std::string client = TIBDatabase::ClientVersion();
  EXPECT_NE(client.find(" Firebird " + major + "."), std::string::npos) << client;
  TIBDatabase database;
  database.DatabaseName = ibtest::FixtureCopy("layer.sql");
  EXPECT_THROW(database.ServerVersions(), EIBError);
  database.Open();
  const std::vector<std::string> versions = database.ServerVersions();
  ASSERT_EQ(versions.size(), 1u);
  EXPECT_NE(versions[0].find("-V" + major + "."), std::string::npos) << versions[0];
  EXPECT_NE(versions[0].find(" Firebird " + major + "."), std::string::npos) << versions[0];
}

const char kConnectTrigger[] =
    "create table connects (n integer);\n"
    "set term ^;\n"
    "create trigger count_connects on connect as begin\n"
    "  insert into connects values (1);\n"
    "end^\n"
    "set term ;^\n";

// How many times the connect trigger has fired, seen from a connection made
// with `params`.
std::string ConnectsSeen(const std::string& name, const std::vector<std::string>& params) {
  TestConnection connection(name, "", "", false);
  for (const std::string& line : params) connection.database->Params.Add(line);
  connection.database->Open();
  connection.transaction->StartTransaction();
  connection.sql->SQL.Add("select count(*) from connects");
  connection.sql->ExecQuery();
  return connection.sql->Fields(0).AsString();
}

TEST(TIBDatabase, NoDbTriggersKeepsTheDatabaseTriggersFromFiring) {
  std::string name = ibtest::DatabaseFromSql(kConnectTrigger);
  EXPECT_EQ(ConnectsSeen(name, {"no_db_triggers=1"}), "0");
  EXPECT_EQ(ConnectsSeen(name, {}), "1");
  EXPECT_EQ(ConnectsSeen(name, {"no_db_triggers=1"}), "1");
}

TEST(TIBDatabaseServer, NoDbTriggersIsRefusedToAUserWhoIsNotTheOwner) {
  ibtest::TestServer& server = ibtest::TestServer::Instance();
  std::string name = server.Dsn(server.NewDatabase("layer.sql"));
  ibtest::Isql(name, "create or alter user layer_clerk password 'clerk-pw'; commit;", 1,
               server.User(), server.Password());
  TIBDatabase database;
  database.DatabaseName = name;
  database.Params.SetValue("user_name", "layer_clerk");
  database.Params.SetValue("password", "clerk-pw");
  database.Params.SetValue("no_db_triggers", "1");
  try {
    database.Open();
    FAIL() << "a user who is not the owner attached without database triggers";
  } catch (const EIBError& e) {
    EXPECT_EQ(e.IBErrorCode(), codes::adm_task_denied);
    EXPECT_TRUE(e.HasErrorCode(codes::adm_task_denied));
    // The text is the client library's, from its own message file; a
    // Firebird 4 server names the privilege missing too.
    EXPECT_EQ(e.what(), ibtest::DeniedTaskMessage() +
                            ibtest::MissingPrivilegeLine("IGNORE_DB_TRIGGERS"));
  }
  EXPECT_FALSE(database.Connected());
  database.Params.SetValue("no_db_triggers", "");
  database.Open();
  EXPECT_TRUE(database.Connected());
}

TEST(TIBDatabaseServer, RightPasswordAttachesAndWrongOneIsRefused) {
  ibtest::TestServer& server = ibtest::TestServer::Instance();
  std::string name = server.Dsn(server.NewDatabase("layer.sql"));
  EXPECT_EQ(AttachError(name, server.User(), server.Password()), "attached");
  EXPECT_EQ(AttachError(name, server.User(), server.Password() + "x"),
            "Your user name and password are not defined. Ask your database "
            "administrator to set up a Firebird login");
  // Without a password entry the server cannot check a login either.
  EXPECT_EQ(AttachError(name, server.User(), ""),
            "Your user name and password are not defined. Ask your database "
            "administrator to set up a Firebird login");
}

// Through a server each hop of the way tells its version: the server's
// engine first, then the server and the client's interface.
TEST(TIBDatabaseServer, TellsAVersionForEachHopOfTheWay) {
  ibtest::TestServer& server = ibtest::TestServer::Instance();
  TIBDatabase database;
  database.DatabaseName = server.Dsn(server.NewDatabase("layer.sql"));
  database.Params.SetValue("user_name", server.User());
  database.Params.SetValue("password", server.Password());
  database.Open();
  const std::vector<std::string> versions = database.ServerVersions();
  ASSERT_GE(versions.size(), 2u);
  const std::string major = std::to_string(ibtest::TestServer::MajorVersion());
  EXPECT_NE(versions[0].find(" Firebird " + major + "."), std::string::npos) << versions[0];
  for (const std::string& version : versions) {
    EXPECT_NE(version.find("Firebird "), std::string::npos) << version;
  }
}

TEST(TIBDatabaseServer, ServerThatDoesNotListenIsReported) {
  std::string name = "127.0.0.1/" + std::to_string(ibtest::UnusedPort()) + ":/tmp/x.fdb";
  EXPECT_EQ(AttachError(name, "sysdba", "x"),
            "Unable to complete network request to host \"127.0.0.1\".\r\n"
            "Failed to establish a connection");
}

}  // namespace
}  // namespace ibx
