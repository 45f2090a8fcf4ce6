// SPDX-License-Identifier: MIT
//
// tnx::SharedChange: the sharing protocol as one object. Lock every file of
// the table in one fixed order, waiting while another program holds a
// lock; reload each header once its lock is held; let the program change
// the files (each change reaches them within its call); unlock in the
// reverse order, which writes the headers' working fields while the locks
// are still held.
#include <algorithm>
#include <chrono>
#include <exception>
#include <thread>

#include "tarnix/tarnix.h"
#include "tarnix/tarnix.hpp"
#include "library/cxx/internal.h"

namespace tnx {

using internal::Call;
using internal::FileSlot;

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kFirstPause{1};
constexpr std::chrono::milliseconds kLongestPause{16};

// Makes a lock call until it succeeds; while another program holds the
// range (229) it tries again after a pause that grows, up to the deadline.
template <typename Lock>
void LockWaiting(const char* name, FileSlot& slot, Clock::time_point deadline, Lock lock) {
  std::chrono::milliseconds pause = kFirstPause;
  for (;;) {
    Call call(name, &slot);
    const std::int16_t status = call.Run(lock);
    if (status == tarnix::kOk) return;
    const Clock::time_point now = Clock::now();
    if (status != tarnix::kLocked || now >= deadline) call.Throw(status);
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, kLongestPause);
  }
}

// Makes a reload or unlock call, throwing on a status other than 0.
template <typename Body>
void Require(const char* name, FileSlot& slot, Body body) {
  Call call(name, &slot);
  const std::int16_t status = call.Run(body);
  if (status != tarnix::kOk) call.Throw(status);
}

}  // namespace

SharedChange::SharedChange(Table& table, std::chrono::milliseconds timeout) : table_(&table) {
  const Clock::time_point deadline = Clock::now() + timeout;
  const std::vector<Table::Index>& indexes = Access::Indexes(table);
  DataFile& data = Access::Data(table);
  // Each header is reloaded as soon as its lock is held: a change that
  // gives up part way unlocks what it locked, and an unlock writes the
  // header, which is then the one just read.
  try {
    for (const Table::Index& index : indexes) {
      FileSlot& slot = Access::Slot(*index.file, "LockKeyFile");
      const std::int16_t k = Access::Number(*index.file);
      LockWaiting("LockKeyFile", slot, deadline, [k] { return tarnix::LockKeyFile(k); });
      ++keysLocked_;
      internal::DisownPosition(k);   // the reload resets the position
      Require("LoadKeyHeader", slot, [k] { return tarnix::LoadKeyHeader(k); });
    }
    FileSlot& slot = Access::Slot(data, "LockDataHeader");
    const std::int16_t d = Access::Number(data);
    LockWaiting("LockDataHeader", slot, deadline, [d] { return tarnix::LockDataHeader(d); });
    dataLocked_ = true;
    Require("LoadDataHeader", slot, [d] { return tarnix::LoadDataHeader(d); });
  } catch (...) {
    try {
      Finish();
    } catch (...) {
      // The first failure is the one to report.
    }
    throw;
  }
}

void SharedChange::Finish() {
  const std::vector<Table::Index>& indexes = Access::Indexes(*table_);
  DataFile& data = Access::Data(*table_);
  std::exception_ptr first;
  auto unlock = [&](auto body) {
    try {
      body();
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  };
  if (dataLocked_) {
    dataLocked_ = false;
    unlock([&] {
      const std::int16_t d = Access::Number(data);
      Require("UnlockDataHeader", Access::Slot(data, "UnlockDataHeader"), [d] { return tarnix::UnlockDataHeader(d); });
    });
  }
  while (keysLocked_ > 0) {
    const KeyFile& file = *indexes[--keysLocked_].file;
    unlock([&] {
      const std::int16_t k = Access::Number(file);
      Require("UnlockKeyFile", Access::Slot(file, "UnlockKeyFile"), [k] { return tarnix::UnlockKeyFile(k); });
    });
  }
  if (first) std::rethrow_exception(first);
}

SharedChange::~SharedChange() {
  try {
    Finish();
  } catch (...) {
    // Nobody to tell; a lock left by a failed unlock goes with the file's close.
  }
}

}  // namespace tnx
