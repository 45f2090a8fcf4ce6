// SPDX-License-Identifier: MIT
//
// tnx::SharedChange: the sharing protocol as one object. Lock every file
// (of a table, or the ones given) in one fixed order, waiting while another program holds a
// lock; reload each header once its lock is held; let the program change
// the files (each change reaches them within its call); unlock in the
// reverse order, which writes the headers' working fields while the locks
// are still held.
#include <algorithm>
#include <chrono>
#include <exception>
#include <stdexcept>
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

namespace {

std::vector<KeyFile*> KeyFilesOf(Table& table) {
  std::vector<KeyFile*> files;
  for (const Table::Index& index : Access::Indexes(table)) files.push_back(index.file);
  return files;
}

}  // namespace

SharedChange::SharedChange(Table& table, std::chrono::milliseconds timeout)
    : keys_(KeyFilesOf(table)), data_{&Access::Data(table)} {
  Lock(timeout);
}

SharedChange::SharedChange(KeyFile& file, std::chrono::milliseconds timeout) : keys_{&file} { Lock(timeout); }

SharedChange::SharedChange(DataFile& file, std::chrono::milliseconds timeout) : data_{&file} { Lock(timeout); }

SharedChange::SharedChange(std::vector<KeyFile*> keyFiles, std::vector<DataFile*> dataFiles,
                           std::chrono::milliseconds timeout)
    : keys_(std::move(keyFiles)), data_(std::move(dataFiles)) {
  for (const KeyFile* file : keys_) {
    if (file == nullptr) throw std::invalid_argument("tnx::SharedChange: a null key file");
  }
  for (const DataFile* file : data_) {
    if (file == nullptr) throw std::invalid_argument("tnx::SharedChange: a null data file");
  }
  Lock(timeout);
}

void SharedChange::Lock(std::chrono::milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  // Each header is reloaded as soon as its lock is held: a change that
  // gives up part way unlocks what it locked, and an unlock writes the
  // header, which is then the one just read.
  try {
    for (KeyFile* file : keys_) {
      FileSlot& slot = Access::Slot(*file, "LockKeyFile");
      tarnix::Library& lib = slot.Lib();
      const std::int16_t k = Access::Number(*file);
      LockWaiting("LockKeyFile", slot, deadline, [&lib, k] { return tarnix::LockKeyFile(lib, k); });
      ++keysLocked_;
      internal::DisownPosition(slot);   // the reload resets the position
      Require("LoadKeyHeader", slot, [&lib, k] { return tarnix::LoadKeyHeader(lib, k); });
    }
    for (DataFile* file : data_) {
      FileSlot& slot = Access::Slot(*file, "LockDataHeader");
      tarnix::Library& lib = slot.Lib();
      const std::int16_t d = Access::Number(*file);
      LockWaiting("LockDataHeader", slot, deadline, [&lib, d] { return tarnix::LockDataHeader(lib, d); });
      ++dataLocked_;
      Require("LoadDataHeader", slot, [&lib, d] { return tarnix::LoadDataHeader(lib, d); });
    }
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
  std::exception_ptr first;
  auto unlock = [&](auto body) {
    try {
      body();
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  };
  while (dataLocked_ > 0) {
    const DataFile& file = *data_[--dataLocked_];
    unlock([&] {
      FileSlot& slot = Access::Slot(file, "UnlockDataHeader");
      tarnix::Library& lib = slot.Lib();
      const std::int16_t d = Access::Number(file);
      Require("UnlockDataHeader", slot, [&lib, d] { return tarnix::UnlockDataHeader(lib, d); });
    });
  }
  while (keysLocked_ > 0) {
    const KeyFile& file = *keys_[--keysLocked_];
    unlock([&] {
      FileSlot& slot = Access::Slot(file, "UnlockKeyFile");
      tarnix::Library& lib = slot.Lib();
      const std::int16_t k = Access::Number(file);
      Require("UnlockKeyFile", slot, [&lib, k] { return tarnix::UnlockKeyFile(lib, k); });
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
