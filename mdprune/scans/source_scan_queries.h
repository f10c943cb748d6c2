// The catalog queries of the source scans: for a table (their one
// parameter), the procedures, triggers and check constraints that depend on
// it, with their sources. Texts only: the drop engine runs them.

#ifndef MDPRUNE_SCANS_SOURCE_SCAN_QUERIES_H_
#define MDPRUNE_SCANS_SOURCE_SCAN_QUERIES_H_

namespace mdprune {

// The columns of every scan's rows.
enum SourceScanColumn {
  kScanName = 0,    // the dependent's name
  kScanKind = 1,    // its kind, as the catalog codes it
  kScanSource = 2,  // its source, a blob (NULL for none)
  // The same source in the row, as the bytes stored, when it holds at most
  // kInlineSourceBytes; NULL for a longer source and for none.
  kScanInlineSource = 3,
  kScanOwner = 4,  // the procedure or trigger whose source it is
  kScanFacts = 5,  // the dependent's RowFacts
};

// The longest source, in bytes as stored, that a scan delivers in its row.
constexpr int kInlineSourceBytes = 32000;

// The scans of procedures, of triggers that are not a check constraint's, and
// of check constraints (the dependent's name is the constraint's, the source
// its trigger's). Each text stays at its address for the whole process, so
// that the address names the scan. Never fail.
const char* ProcedureScan();
const char* TriggerScan();
const char* CheckScan();

}  // namespace mdprune

#endif  // MDPRUNE_SCANS_SOURCE_SCAN_QUERIES_H_
