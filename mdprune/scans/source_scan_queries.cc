// The texts of the three source scans, a short source delivered in its row.

#include "scans/source_scan_queries.h"

#include <string>

#include "scans/row_facts.h"

namespace mdprune {
namespace {

// How a scan's sources reach the client. Each source is a blob of its own:
// read as a blob, it is opened, read in segments and closed, and through a
// server each of those steps is a round trip, so that a table with
// thousands of procedures cost thousands of round trips. Three ways out
// were measured, on a table with 40 indices and 8,000 procedures of about
// 3 KB that name indices in comments and one in ten in a plan as well
// (Firebird 3, isql's `set stats`, and the whole run through a local
// server):
//
// - Letting the server narrow the candidates to the sources that hold the
//   index name as a substring (CONTAINING): 6,200 of the 8,000 sources
//   passed for one index (the comments name it), at 2.1 to 2.6 s and 1 s
//   of the server's CPU for each of the 40 indices, where the scan without
//   it takes 0.12 s once for all of them. A substring that never loses a
//   reference must also allow for quotes doubled in a literal that is read
//   as a statement (a name with ' in it stands as '' or '''' there), and
//   the server compares in the source's character set.
// - Many sources in one blob (LIST): 0.41 s to build a blob of 23.5 MB,
//   which is then read in segments of at most 32 KB, each a round trip; and
//   the sources must be told apart again by separators that no source may
//   hold.
// - The source in the row itself when it is short, as a VARCHAR, and only
//   the long ones as blobs: 0.13 s for the scan, whose rows arrive in the
//   server's batches; the whole run made 2,893 sends to the server (strace)
//   instead of 18,617, and nothing changes in what the reference test reads.
//
// The last is what the scans do. The source goes in as CHARACTER SET
// OCTETS: the cast copies the bytes as stored, with no transliteration
// whatever the connection's character set, and cannot fail on bytes that a
// character set would refuse; and its length is in bytes on every engine,
// where a VARCHAR of the source's own character set would count characters
// of up to 3 (UNICODE_FSS, Firebird 3) or 4 (UTF8, Firebird 4 and 5) bytes
// and arrive in the connection's. octet_length compares the stored length
// with the VARCHAR's before the cast, so that the cast never truncates and
// the client needs no length of its own. The stored bytes are what the
// server parsed the source from, and what a blob read delivers through the
// tools' connection of character set NONE on every engine (a "?" in a
// source on Firebird 4 or 5 was stored so: those store the letters outside
// ASCII of a statement sent without a character set as "?"). A VARCHAR
// holds at most 32,765 bytes; 32,000 leaves room for the row's names within
// the server's message limit of 64 KB, and nearly every routine's source
// fits. A longer one is still read as a blob, whole.
std::string InlineSource(const std::string& column) {
  const std::string bytes = std::to_string(kInlineSourceBytes);
  return "case when octet_length(" + column + ") <= " + bytes + " then cast(" + column +
         " as varchar(" + bytes + ") character set octets) end";
}

// Every scan lists its columns in the order of SourceScanColumn.
std::string Columns(const std::string& name, const std::string& kind,
                    const std::string& source, const std::string& owner,
                    const std::string& facts) {
  return "select " + name + ", " + kind + ", " + source + ", " + InlineSource(source) +
         ", " + owner + ", " + facts + " ";
}

}  // namespace

const char* ProcedureScan() {
  static const std::string text =
      Columns("d.rdb$dependent_name", "d.rdb$dependent_type", "p.rdb$procedure_source",
              "p.rdb$procedure_name",
              // The join reads the procedure itself.
              ExistingRowFactsColumn(kProcedure, "p.rdb$procedure_name")) +
      "from rdb$dependencies d join rdb$procedures p "
      // A dependent of kind 5 is a procedure of no package; saying so lets
      // the server find it by its index (package name, name) instead of
      // reading every procedure for each row.
      "on d.rdb$dependent_name = p.rdb$procedure_name and p.rdb$package_name is null "
      "where d.rdb$depended_on_name = ? and d.rdb$dependent_type = 5 "
      "and d.rdb$field_name is null";
  return text.c_str();
}

const char* TriggerScan() {
  static const std::string text =
      Columns("d.rdb$dependent_name", "d.rdb$dependent_type", "t.rdb$trigger_source",
              "t.rdb$trigger_name", ExistingRowFactsColumn(kTrigger, "t.rdb$trigger_name")) +
      "from rdb$dependencies d join rdb$triggers t "
      "on d.rdb$dependent_name = t.rdb$trigger_name "
      "where d.rdb$depended_on_name = ? and d.rdb$dependent_type = 2 "
      "and d.rdb$field_name is null "
      "and not exists(select * from rdb$check_constraints cc "
      "where cc.rdb$trigger_name = t.rdb$trigger_name)";
  return text.c_str();
}

const char* CheckScan() {
  static const std::string text =
      Columns("cc.rdb$constraint_name", "cast(4 as smallint)", "t.rdb$trigger_source",
              "t.rdb$trigger_name",
              ExistingRowFactsColumn(kConstraint, "cc.rdb$constraint_name")) +
      "from rdb$dependencies d join rdb$triggers t "
      "on d.rdb$dependent_name = t.rdb$trigger_name "
      "join rdb$check_constraints cc on t.rdb$trigger_name = cc.rdb$trigger_name "
      "where d.rdb$depended_on_name = ? and d.rdb$dependent_type = 2 "
      "and d.rdb$field_name is null";
  return text.c_str();
}

}  // namespace mdprune
