#include "TIBDatabase.h"

#include <gtest/gtest.h>

#include "EIBError.h"
#include "fixture_database.h"
#include "test_connection.h"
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

TEST(TIBDatabaseServer, ServerThatDoesNotListenIsReported) {
  std::string name = "127.0.0.1/" + std::to_string(ibtest::UnusedPort()) + ":/tmp/x.fdb";
  EXPECT_EQ(AttachError(name, "sysdba", "x"),
            "Unable to complete network request to host \"127.0.0.1\".\r\n"
            "Failed to establish a connection");
}

}  // namespace
}  // namespace ibx
