// The other attachments that may hold a lock, the one whose transaction a
// refusal names first (on an embedded database, other attachments of this
// process), and the number a refusal names.

#include "live/holders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EIBError.h"
#include "IBErrorCodes.h"
#include "TIBDatabase.h"
#include "TIBTransaction.h"
#include "engine_facts.h"
#include "fixture_database.h"
#include "dry_run/other_attachment.h"

namespace mdprune {
namespace {

const char kHeading[] = "the other attachments, one of which may hold it:";

// The number is taken only from the code that names the other transaction,
// and only as a number.
TEST(NamedTransaction, IsTheNumberOfTheConcurrentTransaction) {
  using ibx::codes::concurrent_transaction;
  using ibx::codes::deadlock;
  using ibx::codes::obj_in_use;
  using ibx::codes::update_conflict;
  struct Case {
    std::vector<long> codes;
    std::vector<std::vector<std::string>> arguments;
    std::string named;
  };
  const std::vector<Case> cases = {
      {{deadlock, update_conflict, concurrent_transaction}, {{}, {}, {"26"}}, "26"},
      {{deadlock, update_conflict, concurrent_transaction}, {{}, {"26"}, {}}, ""},
      {{deadlock, update_conflict, concurrent_transaction}, {{}, {}, {"x26"}}, ""},
      {{deadlock, update_conflict, concurrent_transaction}, {{}, {}, {"-26"}}, ""},
      {{deadlock, update_conflict, concurrent_transaction}, {{}, {}, {""}}, ""},
      {{deadlock, update_conflict, concurrent_transaction}, {}, ""},
      {{obj_in_use}, {{"VIEW \"V2\""}}, ""},
      {{}, {}, ""},
  };
  for (const Case& c : cases) {
    const ibx::EIBError error({"refused"}, -913, c.codes.empty() ? 0 : c.codes[0], c.codes,
                              "40001", c.arguments);
    SCOPED_TRACE(c.arguments.size() == 3 && !c.arguments[2].empty() ? c.arguments[2][0]
                                                                    : std::string("none"));
    EXPECT_EQ(NamedTransaction(error), c.named);
  }
}

// The run's own attachment, the one HolderLines reads on.
class OwnAttachment {
 public:
  explicit OwnAttachment(const std::string& db) {
    database_.DatabaseName = db;
    database_.Open();
  }

  ibx::TIBDatabase& Database() { return database_; }

  // The number of a transaction of this attachment that has ended.
  std::string EndedTransaction() {
    ibx::TIBTransaction transaction;
    transaction.SetDefaultDatabase(&database_);
    transaction.StartTransaction();
    const std::string number = std::to_string(transaction.TransactionID());
    transaction.Commit();
    return number;
  }

 private:
  ibx::TIBDatabase database_;
};

// The attachment whose transaction the server names comes first, marked,
// whatever its id; any other number, or none, leaves the list in the
// order of the ids. Where the engine tells compiled statements, the named
// one is listed even when only attachments with a compiled object are.
TEST(HolderLines, TheAttachmentOfTheNamedTransactionComesFirst) {
  const std::string db = ibtest::FixtureCopy("mdprune.sql");
  // Attached first: by its id it would come first.
  OtherAttachment idle(db, "", "", "select count(*) from rdb$database");
  OtherAttachment holder(db, "", "", "comment on view lonely is 'held'");
  long long pid = 0;
  const std::string idle_line = idle.HolderLine(&pid);
  const std::string holder_line = holder.HolderLine(&pid);
  const std::string number = holder.TransactionNumber();
  const std::string marker = "  holds transaction " + number + ", which the server names";
  OwnAttachment run(db);
  const std::string ended = run.EndedTransaction();
  const bool compiled = ibtest::EngineMajorVersion() >= 5;
  struct Case {
    std::string what;
    std::string named;
    bool only_compiled;
    std::vector<std::string> lines;
  };
  const std::vector<std::string> by_id = {kHeading, idle_line, holder_line};
  const std::vector<Case> cases = {
      {"named", number, false, {kHeading, holder_line, marker, idle_line}},
      {"none", "", false, by_id},
      {"ended", ended, false, by_id},
      {"unknown", "999999999", false, by_id},
      {"named, only compiled",
       number,
       true,
       compiled ? std::vector<std::string>{kHeading, holder_line, marker,
                                           "1 other attachment left out: it has none of the "
                                           "run's objects compiled"}
                : std::vector<std::string>{kHeading, holder_line, marker, idle_line}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HolderQuery query;
    query.heading = kHeading;
    query.when_none = true;
    // Nothing refers to V1: no attachment has it compiled.
    query.objects = {{"V1", 0}};
    query.only_compiled = c.only_compiled;
    query.named_transaction = c.named;
    EXPECT_EQ(HolderLines(run.Database(), query), c.lines);
  }
}

}  // namespace
}  // namespace mdprune
