// SPDX-License-Identifier: MIT
#include "library/classic/file_slots.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "engine/codec.h"
#include "engine/data_format.h"
#include "engine/key_format.h"
#include "host/host.h"
#include "host/journal_hook.h"
#include "host/side_area.h"
#include "library/classic/transaction.h"

namespace tarnix {

int OpenHostFile(Library& lib, const std::string& pathname, HostFileUse use) {
  const int h = lib.files.LowestFreeFile();
  ForgetHostFile(lib, h);
  if (h == 0) {
    lib.failures.Message(use == HostFileUse::kCreate ? "TARNIX: no free host file number to create a file"
                                                   : "TARNIX: no free host file number to open a file");
  }
  host::ShareMode mode = host::ShareMode::kCompatibility;
  if (lib.hostVersion >= kHostVersion3) {
    mode = use == HostFileUse::kCreate ? host::ShareMode::kExclusive : host::ShareMode::kShared;
  }
  // Each file gets its side area, where a changing call keeps what it
  // overwrites until it ends; opening rolls back a call a killed program
  // left there (host/side_area.h), and then recovers the journal of a
  // commit a killed program was applying to it (host/journal_hook.h).
  if (use == HostFileUse::kCreate) {
    lib.files.OpenFile(h, pathname.c_str(), mode);
    host::AttachSideArea(lib.files.HandleOf(h), pathname.c_str(), true);
    return h;
  }
  if (!lib.files.OpenExistingFile(h, pathname.c_str(), mode)) return 0;
  host::AttachSideArea(lib.files.HandleOf(h), pathname.c_str(), false);
  host::RecoverJournalIfLeft(lib.files.HandleOf(h));
  return h;
}

namespace {

// A changing call of another program takes microseconds, but a program
// that changes the file without a pause leaves few moments between its
// calls, and a loaded machine may run it for a whole slice while this one
// waits: the header is looked at again, first after giving up the
// processor, then after short sleeps, for up to a fifth of a second before
// the open answers that the file changed underneath.
constexpr int kQuickTries = 2000;
constexpr auto kPatience = std::chrono::milliseconds(200);
constexpr auto kPause = std::chrono::microseconds(50);

// The header is read apart and then taken whole, so that a read that fails
// (by a fatal handler's exception, or another program's change) leaves the
// slot's header as it was.
template <typename Slot>
bool ReadWhole(host::FileTable& files, Slot& slot) {
  std::chrono::steady_clock::time_point giveUp{};
  for (int tries = 0;; ++tries) {
    const std::uint64_t before = host::CounterValue(slot.counter);
    if (before % 2 == 0) {
      auto read = slot.header;
      files.ReadAt(slot.hostFile, 0, read.data(), read.size());
      host::ReadsDone();
      if (host::CounterValue(slot.counter) == before) {
        slot.header = read;
        slot.seen = before;
        return true;
      }
    }
    if (tries < kQuickTries) {
      std::this_thread::yield();
      continue;
    }
    const auto now = std::chrono::steady_clock::now();
    if (tries == kQuickTries) giveUp = now + kPatience;
    if (now >= giveUp) return false;
    std::this_thread::sleep_for(kPause);
  }
}

}  // namespace

bool ReadHeader(host::FileTable& files, DataFileSlot& slot) {
  if (!ReadWhole(files, slot)) return false;
  std::fill(slot.header.begin() + engine::data_header::kReserved12, slot.header.end(), 0);
  return true;
}

bool ReadHeader(host::FileTable& files, KeyFileSlot& slot) {
  if (!ReadWhole(files, slot)) return false;
  std::fill(slot.header.begin() + engine::key_header::kReserved, slot.header.end(), 0);
  engine::Put16(slot.header.data() + engine::key_header::kBufferedNode, 0);
  return true;
}

}  // namespace tarnix
