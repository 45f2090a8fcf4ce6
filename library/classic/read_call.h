// SPDX-License-Identifier: MIT
// Reading beside a writer. Every file has a change counter that all the
// programs opening it share (host/change_counters.h): each changing call
// raises it to odd before its first write and to even after its last, and
// each slot notes the value its header copy stands for (`seen`).
//
// A read call trusts what it reads only when both hold: its header copy is
// the file's as it is now (the counter still at `seen`), and no program
// changed the file while it read (the counter the same before and after its
// reads). Otherwise its answer is kChangedUnderneath, 207: reload the
// header and ask again. A node that cannot be valid, met while the counter
// moved, is that answer too rather than a fatal report of damage: it was
// read half written. The calls that begin afresh (the searches for a key,
// the first and last) need no header of before: they reload it themselves
// when the counter moved since, and answer 207 only when a change crossed
// their own reads.
#ifndef TARNIX_LIBRARY_CLASSIC_READ_CALL_H
#define TARNIX_LIBRARY_CLASSIC_READ_CALL_H

#include <atomic>
#include <cstdint>

#include "host/change_counters.h"
#include "library/classic/request.h"
#include "library/classic/state.h"
#include "tarnix/status.h"

namespace tarnix {

// What a read call does when a file changed since this program read its
// header: answers 207 (a step, which goes on from a position the change
// may have moved), reloads the header (a call that begins afresh), or
// needs no header (GetDirect).
enum class WhenChanged { kRefuse, kReload, kIgnore };

// Whether a change crossed the reads of the read call in progress on the
// slot's file: one was under way when the call began, or one began since.
template <typename Slot>
inline bool Crossed(const Slot* slot) {
  return slot != nullptr &&
         (slot->readBefore % 2 != 0 || host::CounterValue(slot->counter) != slot->readBefore);
}
// The same for a call that began Ready(): its counters were even then.
template <typename Slot>
inline bool Moved(const Slot* slot) {
  return slot != nullptr && host::CounterValue(slot->counter) != slot->readBefore;
}

// One read call on its files (a key file, a data file, or both): the
// counters as they were before its reads are noted in the slots. While it
// lives the library is reading (its files are the request's,
// Library::transferKey and transferData).
class ReadCall {
 public:
  ReadCall(Library& lib, RequestFiles files, WhenChanged whenChanged) : lib_(lib), files_(files) {
    ready_ = Look(files);
    if (!ready_ && whenChanged != WhenChanged::kRefuse) [[unlikely]] {
      ready_ = whenChanged == WhenChanged::kIgnore || Reload(lib, files);
    }
    lib_.reading = true;
  }
  ~ReadCall() { lib_.reading = false; }
  ReadCall(const ReadCall&) = delete;
  ReadCall& operator=(const ReadCall&) = delete;

  // Whether the call may read: every header copy is the file's as it is
  // now. Otherwise its answer is 207.
  bool Ready() const { return ready_; }

  // The call's status once its reads are done: 207 when a change crossed
  // them (and the key file's node buffer is then named as holding no node,
  // since what it holds may be half written), else `status`.
  std::int16_t Finish(std::int16_t status) const {
    host::ReadsDone();
    if (!MovedSince(files_.key) && !MovedSince(files_.data)) [[likely]] return status;
    if (files_.key != nullptr) engine::Put16(files_.key->header.data() + engine::key_header::kBufferedNode, 0);
    return kChangedUnderneath;
  }

 private:
  // Notes the counters before the reads; whether the headers stand for them.
  // Static, as Reload: the call's object never leaves the caller's frame,
  // so its files are constants there.
  static bool Look(RequestFiles files) {
    bool current = true;
    if (files.key != nullptr) {
      files.key->readBefore = host::CounterValue(files.key->counter);
      current = files.key->readBefore == files.key->seen;
    }
    if (files.data != nullptr) {
      files.data->readBefore = host::CounterValue(files.data->counter);
      current = current && files.data->readBefore == files.data->seen;
    }
    return current;
  }
  // Reloads each header whose file changed since this program read it (the
  // key file's position reset) and looks again; false when another program
  // kept changing a file meanwhile.
  static bool Reload(Library& lib, RequestFiles files);
  // Whether the reads may not be trusted: the count moved since before
  // them, or a change was under way (an odd count) all along, which only a
  // call that needs no header (GetDirect) begins with. The count is read
  // once and never settled here: a move is a move either way.
  template <typename Slot>
  static bool MovedSince(const Slot* slot) {
    if (slot == nullptr) return false;
    const std::uint64_t now = std::atomic_ref<std::uint64_t>(slot->counter->count).load(std::memory_order_acquire);
    return (now != slot->readBefore) | (now % 2 != 0);
  }

  Library& lib_;
  const RequestFiles files_;
  bool ready_ = false;
};

// For the calls that begin afresh, before they reset the position: reloads
// each header whose file changed since this program read it. False when
// another program kept changing a file meanwhile.
inline bool RefreshChanged(Library& lib, RequestFiles files) {
  return ReadCall(lib, files, WhenChanged::kReload).Ready();
}

// Runs the engine for operation Op in a read call: a node that cannot be
// valid, met while a change crossed the call, comes back as 207.
template <std::uint16_t Op>
inline std::int16_t RunReading(Library& lib, RequestFiles files, RequestArguments arguments = {}) {
  try {
    return RunRequest<Op>(lib, files, arguments);
  } catch (const ChangedUnderneath&) {
    return kChangedUnderneath;
  }
}

// Called when a file was opened: notes when the library now has it open
// under two numbers (Library::twins).
void NoteTwins(Library& lib, const host::ChangeCounter* counter);

}  // namespace tarnix

#endif  // TARNIX_LIBRARY_CLASSIC_READ_CALL_H
