// SPDX-License-Identifier: MIT
// The one place that fills the request block: for an operation, the fields
// the engine's table (engine::RequestFields) names, from the files and
// arguments of the call. The other fields keep what an earlier call left.
#ifndef TARNIX_LIBRARY_REQUEST_H
#define TARNIX_LIBRARY_REQUEST_H

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/engine.h"
#include "host/change_counters.h"
#include "host/side_area.h"
#include "library/classic/state.h"

namespace tarnix {

// The files a request works on; an operation that names no file of a kind
// needs no slot of it.
struct RequestFiles {
  KeyFileSlot* key = nullptr;
  DataFileSlot* data = nullptr;
};

// What the caller gives: a key and a record to put into the argument
// buffers (padded with spaces, cut to the buffer; none leaves the buffer's
// contents as they are, for the engine to find or write a key or record
// there), and a record number.
struct RequestArguments {
  const std::string* key = nullptr;
  const std::string* record = nullptr;
  std::int32_t recordNo = 0;
  bool positionFromSearch = false;   // an insertion's, set by RunRequest
};

constexpr bool InsertsKey(std::uint16_t op) {
  return op == engine::kOpAddKeyRecord || op == engine::kOpAddKey || op == engine::kOpStoreKey;
}

// A search for a key that found none notes the key file's header and the
// file's change count as it left them; an insertion made while both are
// still so tells the engine that the position stands where a search for
// its key would (EngineRequest::positionFromSearch). A caller that asks
// whether a key is stored before it adds it then descends the tree once.
inline void NoteSearchGap(KeyFileSlot& slot) {
  slot.searchedHeader = slot.header;
  slot.searchedCount = slot.readBefore;
}
inline bool PositionFromSearch(const KeyFileSlot& slot) {
  return slot.searchedCount == host::CounterValue(slot.counter) && slot.searchedCount == slot.seen &&
         std::memcmp(slot.searchedHeader.data(), slot.header.data(), engine::kEngineKeyHeaderSize) == 0;
}

// FillArgument for the key buffer, inline: its padding is a few stores of
// known size, and the key's copy one call.
inline void FillKeyArgument(std::array<std::uint8_t, engine::kMaxKeyLength>& buffer, const std::string& key) {
  const std::size_t n = std::min(buffer.size(), key.size());
  std::memset(buffer.data(), ' ', buffer.size());
  std::memcpy(buffer.data(), key.data(), n);
}

// Fills the request block for operation Op.
template <std::uint16_t Op>
inline engine::EngineRequest& FillRequest(Library& lib, RequestFiles files, RequestArguments arguments = {}) {
  using namespace engine;
  constexpr std::uint16_t fields = RequestFields(Op);
  EngineRequest& r = lib.request;
  r.op = Op;
  // The files the engine's transfers reach while it runs the request.
  lib.transferKey = (fields & kKeyHeaderField) != 0 ? files.key : nullptr;
  lib.transferData = (fields & kDataHeaderField) != 0 ? files.data : nullptr;
  if constexpr ((fields & kNodeBufferField) != 0) r.nodeBuffer = files.key->nodeBuffer.data();
  if constexpr ((fields & kRecordBufferField) != 0) r.recordBuffer = files.data->recordBuffer.data();
  if constexpr ((fields & kKeyArgField) != 0) {
    r.keyArg = lib.keyArgBuffer.data();
    if (arguments.key != nullptr) FillKeyArgument(lib.keyArgBuffer, *arguments.key);
  }
  if constexpr ((fields & kRecordArgField) != 0) {
    r.recordArg = lib.recordArgBuffer.data();
    if (arguments.record != nullptr) FillRecordArgument(lib, *arguments.record);
    // The searches and steps deliver the record they find there.
    if constexpr (Op == kOpFindEqual || Op == kOpFindNext || Op == kOpFindPrev) {
      lib.recordArgInUse = lib.recordArgBuffer.size();
    }
  }
  if constexpr ((fields & kKeyHeaderField) != 0) r.keyHeader = files.key->header.data();
  if constexpr ((fields & kDataHeaderField) != 0) r.dataHeader = files.data->header.data();
  if constexpr ((fields & kKeyDriveField) != 0) r.keyDrive = files.key->drive;
  if constexpr ((fields & kDataDriveField) != 0) r.dataDrive = files.data->drive;
  if constexpr ((fields & kRecordNoField) != 0) r.recordNo = arguments.recordNo;
  if constexpr (InsertsKey(Op)) r.positionFromSearch = arguments.positionFromSearch;
  return r;
}

// The operations that write a file: the key file, and the data file too
// where a record is written or released.
constexpr bool WritesKeyFile(std::uint16_t op) {
  return op == engine::kOpAddKeyRecord || op == engine::kOpAddKey || op == engine::kOpStoreKey ||
         op == engine::kOpDeleteKeyRecord || op == engine::kOpDeleteKey;
}
constexpr bool WritesDataFile(std::uint16_t op) {
  return op == engine::kOpAddKeyRecord || op == engine::kOpUpdateRecord || op == engine::kOpDeleteKeyRecord;
}

// A changing call's marks on its file's change counter (library/classic/
// read_call.h): raised to odd before the call's first write and to even
// after its last, however the call ends. A slot whose header was the
// file's as it is before the change stands for the file after it, and so
// does any other number of this library with the file open (its copy is
// this program's own, as ever).
void MarkTwins(Library& lib, const host::ChangeCounter* counter, std::uint64_t before, std::uint64_t after);

template <typename Slot, bool kWrites = true>
class ChangeMark {
 public:
  // kWrites: the operation writes the file, whose slot is then never null.
  ChangeMark(Library& lib, Slot* slot) : lib_(lib), slot_(slot) {
    if constexpr (kWrites) before_ = host::BeginChange(slot_->counter) - 1;
  }
  ~ChangeMark() {
    if constexpr (!kWrites) return;
    const std::uint64_t after = host::EndChange(slot_->counter);
    if (slot_->seen == before_) slot_->seen = after;
    if (lib_.twins) [[unlikely]] MarkTwins(lib_, slot_->counter, before_, after);
  }
  ChangeMark(const ChangeMark&) = delete;
  ChangeMark& operator=(const ChangeMark&) = delete;

 private:
  Library& lib_;
  Slot* slot_;
  std::uint64_t before_ = 0;
};

// What a changing call does first when Library::changeHook is set, for the
// files its request names (either may be null; library/classic/
// transaction.h): inside a transaction, takes each in (229 when another
// holds its lock past the timeout); outside one, takes the journal's
// checkpoint first when one of them has commits since the last. kOk to go
// on.
std::int16_t BeforeHookedChange(Library& lib, KeyFileSlot* key, DataFileSlot* data);
// A changing call of the running transaction was left part way (a fatal
// handler's exception): what it wrote is in the overlay, half done, so the
// transaction can no longer commit (CommitTransaction rolls it back).
void TransactionCallFailed(Library& lib);

// Fills the request block for operation Op and runs the engine. A changing
// operation's log of old images is disarmed when it ends (host/side_area.h),
// and the change marked on the counters of the files it writes, from before
// its first write to after the disarming. The other operations write no
// file, and so log nothing. Inside a transaction a changing operation's
// writes go to its overlay: no file changes, so no counter is marked.
template <std::uint16_t Op>
inline std::int16_t RunRequest(Library& lib, RequestFiles files, RequestArguments arguments = {}) {
  if constexpr (WritesKeyFile(Op) || WritesDataFile(Op)) {
    if (lib.changeHook) [[unlikely]] {
      constexpr std::uint16_t fields = engine::RequestFields(Op);
      const std::int16_t status =
          BeforeHookedChange(lib, (fields & engine::kKeyHeaderField) != 0 ? files.key : nullptr,
                             (fields & engine::kDataHeaderField) != 0 ? files.data : nullptr);
      if (status != kOk) return status;
      if (lib.files.Overlaid()) {
        // Its writes go to the overlay: the file logs nothing.
        if constexpr (InsertsKey(Op)) arguments.positionFromSearch = PositionFromSearch(*files.key);
        try {
          return lib.engine.Run(FillRequest<Op>(lib, files, arguments));
        } catch (...) {
          TransactionCallFailed(lib);
          throw;
        }
      }
    }
    // Asked before the change marks raise the count.
    if constexpr (InsertsKey(Op)) arguments.positionFromSearch = PositionFromSearch(*files.key);
    const ChangeMark<KeyFileSlot, WritesKeyFile(Op)> keyMark(lib, files.key);
    const ChangeMark<DataFileSlot, WritesDataFile(Op)> dataMark(lib, files.data);
    const host::ChangeScope change;
    return lib.engine.Run(FillRequest<Op>(lib, files, arguments));
  } else {
    return lib.engine.Run(FillRequest<Op>(lib, files, arguments));
  }
}

}  // namespace tarnix

#endif  // TARNIX_LIBRARY_REQUEST_H
