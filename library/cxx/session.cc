// SPDX-License-Identifier: MIT
//
// tnx::Session: a library started for the layer (the default one when it is
// not running, else one of its own), the table of the classic numbers the
// layer hands out, the fatal-error handler that turns the host's failures
// into Errors while the Session lives, and the Sessions current in each
// thread.
#include <algorithm>
#include <cerrno>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/fatal.h"
#include "library/classic/calls.h"
#include "library/classic/state.h"
#include "library/classic/transaction.h"
#include "library/cxx/internal.h"
#include "tarnix/tarnix.h"
#include "tarnix/tarnix.hpp"

namespace tnx {

namespace {

// The largest table InitTARNIX gives: the two highest numbers adding up to
// 250. A Session asks for numbers 0 to count - 1 of each kind, and a count
// of 0 still leaves number 0, so the counts may add up to 252, or to 251
// when one of them is 0.
constexpr int kMostNumbersBeyondTheFirst = 250;

// The library's state is left so that the failed file can be closed and the
// others go on; the layer's Call marks the file as failed.
void ThrowHostFailure(const tarnix::host::FailureReport& report, const char* message) {
  const int err = report.ErrorNumber();
  const std::error_code code =
      err != 0 ? std::error_code(err, std::system_category()) : std::make_error_code(std::errc::io_error);
  throw Error(code, "", report.Path(), message);
}

std::int16_t HighestNumber(int count) { return static_cast<std::int16_t>(count > 0 ? count - 1 : 0); }

// The Sessions alive, each with the thread that made it, in the order they
// were made, and whether one of them is the default library. Touched only
// when a Session begins or ends and by the one-argument Create and Open.
struct Sessions {
  std::mutex mutex;
  std::vector<std::pair<std::thread::id, internal::SessionState*>> alive;
  bool defaultTaken = false;
};

Sessions& AllSessions() {
  static Sessions sessions;
  return sessions;
}

}  // namespace

namespace internal {

void Unusable(const FileSlot* slot, const char* call) {
  if (slot == nullptr) throw Error(tarnix::kFileNotOpen, call, "");
  throw Error(slot->failure, call, slot->path, slot->failureText);
}

SessionRef CurrentSession(const char* call) {
  Sessions& all = AllSessions();
  const std::lock_guard<std::mutex> lock(all.mutex);
  const std::thread::id me = std::this_thread::get_id();
  for (auto it = all.alive.rbegin(); it != all.alive.rend(); ++it) {
    if (it->first == me) return it->second->self.lock();
  }
  throw Error(tarnix::kNotInitialised, call, "");
}

}  // namespace internal

Session::Session(int maxKeyFiles, int maxDataFiles) {
  if (maxKeyFiles < 0 || maxDataFiles < 0 ||
      HighestNumber(maxKeyFiles) + HighestNumber(maxDataFiles) > kMostNumbersBeyondTheFirst) {
    throw std::invalid_argument("tnx::Session: from 0 to 252 files together, 251 when one count is 0");
  }
  auto state = std::make_shared<internal::SessionState>();
  Sessions& all = AllSessions();
  const std::lock_guard<std::mutex> lock(all.mutex);
  // The default library serves the first Session made while it is not
  // running; the classic InitTARNIX from now on answers 234.
  tarnix::Library& defaultLibrary = tarnix::DefaultLibrary();
  if (!all.defaultTaken && !defaultLibrary.libraryInitialised) {
    state->library = &defaultLibrary;
  } else {
    state->own = std::make_unique<tarnix::Library>();
    state->library = state->own.get();
  }
  tarnix::Library& lib = *state->library;
  const std::int16_t status = tarnix::InitTARNIX(lib, HighestNumber(maxKeyFiles), HighestNumber(maxDataFiles));
  if (status != tarnix::kOk) throw Error(status, "InitTARNIX", "");
  state->keys.assign(static_cast<std::size_t>(maxKeyFiles), internal::FileSlot{});
  state->data.assign(static_cast<std::size_t>(maxDataFiles), internal::FileSlot{});
  state->active = true;
  state->self = state;
  lib.failures.SetThrower(ThrowHostFailure);
  if (state->own == nullptr) all.defaultTaken = true;
  all.alive.emplace_back(std::this_thread::get_id(), state.get());
  state_ = std::move(state);
}

Session::Session(const SessionOptions& options) : Session(options.maxKeyFiles, options.maxDataFiles) {
  if (options.journal.empty()) return;
  // A refusal throws from here, after the Session is made: its destructor
  // ends it.
  tarnix::Library& lib = *internal::StateOf(state_)->library;
  std::string message;
  const std::int16_t status = tarnix::OpenJournal(lib, options.journal, &message);
  if (status != tarnix::kOk) throw Error(status, "OpenJournal", options.journal, message);
  lib.transactions->syncCommits = options.syncCommits;
}

Session::~Session() {
  internal::SessionState& s = *internal::StateOf(state_);
  tarnix::Library& lib = *s.library;
  // A transaction still running is rolled back, so that its files may be
  // closed; the journal's checkpoint is taken as it closes.
  tarnix::RollbackTransaction(lib);
  tarnix::CloseJournal(lib);
  // Key files first, as ExitTARNIX closes them. A file whose close fails
  // is closed all the same (its number is free afterwards).
  for (const internal::Kind kind : {internal::Kind::kKey, internal::Kind::kData}) {
    const std::vector<internal::FileSlot>& slots = s.Of(kind);
    for (std::size_t n = 0; n < slots.size(); ++n) {
      internal::CloseQuietly(state_, kind, static_cast<std::int16_t>(n), slots[n].serial);
    }
  }
  // ExitTARNIX closes what the program opened with the classic calls; each
  // close that fails leaves that number free, so one try more than the
  // table has numbers gets through.
  for (int tries = 0; tries < kMostNumbersBeyondTheFirst + 3; ++tries) {
    try {
      tarnix::ExitTARNIX(lib);
      break;
    } catch (...) {
    }
  }
  lib.failures.SetThrower(nullptr);
  s.keys.clear();
  s.data.clear();
  s.active = false;
  s.positionOwner.fill(0);
  Sessions& all = AllSessions();
  const std::lock_guard<std::mutex> lock(all.mutex);
  if (s.own == nullptr) all.defaultTaken = false;
  s.library = nullptr;
  s.own.reset();
  std::erase_if(all.alive, [&](const auto& entry) { return entry.second == &s; });
}

bool Session::IsDefault() const noexcept {
  const internal::SessionState& s = *internal::StateOf(state_);
  return s.active && s.own == nullptr;
}

}  // namespace tnx
