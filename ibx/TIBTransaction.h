#ifndef IBX_TIBTRANSACTION_H_
#define IBX_TIBTRANSACTION_H_

#include <cstdint>
#include <vector>

#include "TComponent.h"
#include "TStrings.h"

namespace ibx {

class TIBDatabase;
class TIBSQL;

// What happens to a transaction that is still active when it is released.
enum TTransactionAction {
  TARollback,
  TACommit,
  TARollbackRetaining,
  TACommitRetaining
};

// One transaction on DefaultDatabase, started with the transaction
// parameters of Params. A commit that fails rolls the transaction back.
// Releasing an active transaction applies DefaultAction: a commit (for
// TACommit and TACommitRetaining), which is a rollback when it fails, or a
// rollback. The destructor never throws.
class TIBTransaction : public TComponent {
 public:
  TIBTransaction();
  ~TIBTransaction() override;

  // The connection the transaction runs on; not owned. Must be connected
  // when the transaction starts.
  void SetDefaultDatabase(TIBDatabase* database);
  TIBDatabase* DefaultDatabase() const { return database_; }

  TTransactionAction DefaultAction = TACommit;

  // Transaction parameters, one per line: "concurrency", "consistency",
  // "read_committed", "rec_version", "no_rec_version", "wait", "nowait",
  // "read", "write", "lock_timeout=<seconds>". Empty: none are sent and the
  // server's defaults apply. An unknown line fails at StartTransaction.
  TStrings Params;

  // Throws EIBError when there is no connected default database, the
  // transaction is already active, or the server refuses.
  void StartTransaction();
  // Closes the open results of the statements on this transaction, then
  // commits and ends the transaction. On failure the transaction is rolled
  // back (it is no longer active, and nothing of it is ever committed, by a
  // second Commit or on release) and the commit's EIBError is thrown.
  void Commit();
  // The first phase of a two-phase commit: the server runs the checks and
  // the work that it defers to the commit, and keeps the transaction
  // prepared, neither committed nor rolled back. Only Commit() or Rollback()
  // may follow; a prepared transaction that is neither (the process or the
  // connection gone) stays in limbo until an administrator resolves it. On
  // failure the transaction stays active, unprepared, and EIBError is
  // thrown. The open results of the statements are closed first.
  void Prepare();
  // Commits the work so far; the transaction and every open result stay
  // usable. On failure the transaction is rolled back and ended, as for a
  // failed Commit(), and the EIBError is thrown.
  void CommitRetaining();
  // Closes open results, then rolls back and ends the transaction.
  void Rollback();
  bool InTransaction() const { return handle_ != 0; }
  // The server's number of the active transaction (the one gfix lists for
  // a transaction in limbo). Throws EIBError when not active or the server
  // cannot answer.
  long long TransactionID() const;


 private:
  friend class TIBBlobStream;
  friend class TIBDatabase;
  friend class TIBSQL;

  void CheckActive() const;
  // Rolls back and ends a transaction whose commit failed; never throws.
  void EndFailedCommit() noexcept;
  void CloseResults() noexcept;
  // Applies DefaultAction to an active transaction; never throws.
  void EndOnRelease() noexcept;
  void DatabaseGone() noexcept;
  void Attach(TIBSQL* statement);
  void Detach(TIBSQL* statement);

  TIBDatabase* database_ = nullptr;
  std::uint32_t handle_ = 0;
  std::vector<TIBSQL*> statements_;
};

}  // namespace ibx

#endif  // IBX_TIBTRANSACTION_H_
