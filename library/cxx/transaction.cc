// SPDX-License-Identifier: MIT
//
// tnx::Transaction: BeginTransaction, CommitTransaction and
// RollbackTransaction on the Session's library, as one object that rolls
// back when it goes out of scope unfinished.
#include "library/classic/transaction.h"

#include "library/classic/state.h"
#include "library/cxx/internal.h"
#include "tarnix/tarnix.h"
#include "tarnix/tarnix.hpp"

namespace tnx {

namespace {

// The Session's library, or Error 222 when the Session ended.
tarnix::Library& LibraryOf(const internal::SessionRef& session, const char* call) {
  const internal::SessionState* s = internal::StateOf(session);
  if (s == nullptr || !s->active || s->library == nullptr) throw Error(tarnix::kFileNotOpen, call, "");
  return *s->library;
}

const std::string& JournalOf(const tarnix::Library& lib) {
  static const std::string kNone;
  return lib.transactions != nullptr ? lib.transactions->journalPath : kNone;
}

// A rollback moves the key files' positions back: every traversal seeks
// its entry again.
void Disown(const internal::SessionRef& session) {
  internal::StateOf(session)->positionOwner.fill(0);
}

}  // namespace

Transaction::Transaction(Session& session) : session_(Access::State(session)) {
  tarnix::Library& lib = LibraryOf(session_, "BeginTransaction");
  const std::int16_t status = tarnix::BeginTransaction(lib);
  if (status != tarnix::kOk) throw Error(status, "BeginTransaction", JournalOf(lib));
  running_ = true;
}

Transaction::~Transaction() {
  if (!running_) return;
  try {
    Rollback();
  } catch (...) {
    // Nobody to tell; a Session that ended has rolled back already.
  }
}

void Transaction::Commit() {
  tarnix::Library& lib = LibraryOf(session_, "CommitTransaction");
  if (!running_) throw Error(tarnix::kNoTransaction, "CommitTransaction", JournalOf(lib));
  running_ = false;
  const std::int16_t status = tarnix::CommitTransaction(lib);
  if (status == tarnix::kJournalFailed) Disown(session_);
  if (status != tarnix::kOk) throw Error(status, "CommitTransaction", JournalOf(lib));
}

void Transaction::Rollback() {
  tarnix::Library& lib = LibraryOf(session_, "RollbackTransaction");
  if (!running_) throw Error(tarnix::kNoTransaction, "RollbackTransaction", JournalOf(lib));
  running_ = false;
  Disown(session_);
  const std::int16_t status = tarnix::RollbackTransaction(lib);
  if (status != tarnix::kOk) throw Error(status, "RollbackTransaction", JournalOf(lib));
}

}  // namespace tnx
