// SPDX-License-Identifier: MIT
//
// A key file used alone, as an index of (key, record number) pairs: the
// index-only calls, and its traversal forwards, backwards and from a key.
#include <string>

#include "tarnix/tarnix.h"
#include "tarnix/tarnix.hpp"
#include "library/cxx/internal.h"
#include "library/cxx/traversal.h"

namespace tnx {

using internal::Call;
using internal::FileSlot;
using internal::Kind;

namespace {

// The index-only calls of a traversal. The key buffer is the iterator's
// entry's key: the steps fill it at the key length (in place, as the
// classic calls copy into a string of that length), and the iterator drops
// the padding after each.
class IndexSource {
 public:
  IndexSource(std::int16_t number, FileSlot& slot, std::string& key, std::int32_t& recno)
      : number_(number), slot_(slot), key_(key), recno_(recno) {}

  std::string& Key() { return key_; }
  std::int16_t First() {
    return Step("RetrieveFirst", [this] { return tarnix::RetrieveFirst(slot_.Lib(), number_, key_, recno_); });
  }
  std::int16_t Last() {
    return Step("RetrieveLast", [this] { return tarnix::RetrieveLast(slot_.Lib(), number_, key_, recno_); });
  }
  std::int16_t Next() {
    return Step("RetrieveNext", [this] { return tarnix::RetrieveNext(slot_.Lib(), number_, key_, recno_); });
  }
  std::int16_t Prev() {
    return Step("RetrievePrev", [this] { return tarnix::RetrievePrev(slot_.Lib(), number_, key_, recno_); });
  }
  // Writes recno_ alone: the key sought is passed in separately, and the iterator's key buffer
  // keeps what it held.
  std::int16_t Seek(const std::string& key) {
    call_ = "RetrieveEqual";
    return Call(call_, &slot_).Run([&] { return tarnix::RetrieveEqual(slot_.Lib(), number_, key, recno_); });
  }
  // Names the call made last, so a status has to be thrown before another call goes through this
  // source.
  [[noreturn]] void Throw(std::int16_t status) const { Call(call_, &slot_).Throw(status); }

 private:
  template <typename Body>
  std::int16_t Step(const char* name, Body body) {
    // Set before the call runs, so that Throw can name it once the status is back.
    call_ = name;
    const auto length = static_cast<std::size_t>(slot_.length);
    // Dropping the padding left the buffer shorter than the key length. At key length 10 a kept
    // "AB" grows from 2 back to 10 bytes before the call; a key that fills the length needs no
    // resize.
    if (key_.size() != length) key_.resize(length);
    return Call(name, &slot_).Run(body);
  }

  std::int16_t number_;
  FileSlot& slot_;
  std::string& key_;
  std::int32_t& recno_;
  const char* call_ = "";
};

}  // namespace

// True when the pair was added, false when the key is in the file already. Both checks come before
// the position is disowned, so a refused key or record number disturbs no running traversal; a
// duplicate does, as the call was made.
bool KeyFile::Insert(std::string_view key, std::int32_t recno) {
  FileSlot& slot = internal::UsableSlot(session_, Kind::kKey, number_, serial_, "StoreKey");
  // The classic call wants a std::string, while CheckedKey returns a view into the caller's bytes:
  // "AB  " is copied here as "AB".
  slot.argument.assign(internal::CheckedKey(key, slot.length));
  internal::CheckRecordNumber(recno);
  internal::DisownPosition(slot);
  Call call("StoreKey", &slot);
  const std::int16_t status = call.Run([&] { return tarnix::StoreKey(slot.Lib(), number_, slot.argument, recno); });
  if (status == tarnix::kOk) return true;
  if (status == tarnix::kDuplicateKey) return false;
  call.Throw(status);
}

// Const for the caller, yet the lookup moves the file's single position, so running traversals
// must seek again. An absent key and an empty file both give nullopt; 0 can't stand for them,
// being a valid record number.
std::optional<std::int32_t> KeyFile::Find(std::string_view key) const {
  FileSlot& slot = internal::UsableSlot(session_, Kind::kKey, number_, serial_, "RetrieveEqual");
  slot.argument.assign(internal::CheckedKey(key, slot.length));
  internal::DisownPosition(slot);
  std::int32_t recno = 0;
  Call call("RetrieveEqual", &slot);
  const std::int16_t status =
      call.Run([&] { return tarnix::RetrieveEqual(slot.Lib(), number_, slot.argument, recno); });
  if (status == tarnix::kOk) return recno;
  if (status == tarnix::kKeyNotFound || status == tarnix::kEmptyKeyFile) return std::nullopt;
  call.Throw(status);
}

bool KeyFile::Erase(std::string_view key) {
  FileSlot& slot = internal::UsableSlot(session_, Kind::kKey, number_, serial_, "DeleteKey");
  slot.argument.assign(internal::CheckedKey(key, slot.length));
  internal::DisownPosition(slot);
  Call call("DeleteKey", &slot);
  const std::int16_t status = call.Run([&] { return tarnix::DeleteKey(slot.Lib(), number_, slot.argument); });
  if (status == tarnix::kOk) return true;
  if (status == tarnix::kKeyNotFound || status == tarnix::kEmptyKeyFile) return false;
  call.Throw(status);
}

// True when the key is new, false when it was there, whether or not its record number changed.
// With "A" stored under 5, assigning 7 meets a duplicate, reads 5, deletes the key, stores it
// under 7 and returns false.
bool KeyFile::Assign(std::string_view key, std::int32_t recno) {
  FileSlot& slot = internal::UsableSlot(session_, Kind::kKey, number_, serial_, "StoreKey");
  slot.argument.assign(internal::CheckedKey(key, slot.length));
  internal::CheckRecordNumber(recno);
  // Once is enough for the up to four calls below, since no traversal can take the position
  // between them.
  internal::DisownPosition(slot);
  auto store = [&] {
    Call call("StoreKey", &slot);
    const std::int16_t status = call.Run([&] { return tarnix::StoreKey(slot.Lib(), number_, slot.argument, recno); });
    if (status != tarnix::kOk && status != tarnix::kDuplicateKey) call.Throw(status);
    return status == tarnix::kOk;
  };
  if (store()) return true;
  std::int32_t stored = 0;
  Call find("RetrieveEqual", &slot);
  std::int16_t status = find.Run([&] { return tarnix::RetrieveEqual(slot.Lib(), number_, slot.argument, stored); });
  // Even a key not found is an Error here: StoreKey has just reported it as present.
  if (status != tarnix::kOk) find.Throw(status);
  // The pair is already as wanted, so the delete and second store are spared.
  if (stored == recno) return false;
  Call erase("DeleteKey", &slot);
  status = erase.Run([&] { return tarnix::DeleteKey(slot.Lib(), number_, slot.argument); });
  if (status != tarnix::kOk) erase.Throw(status);
  store();   // the key was erased just now: StoreKey adds it
  return false;
}

// Checks the file and the key when the range is made, before any iterator exists. The range gets
// its own copy of the key, so the caller's view need not outlive this call.
template <typename R>
R KeyFile::Traversal(internal::Start from, std::string_view key) const {
  const FileSlot& slot = internal::UsableSlot(session_, Kind::kKey, number_, serial_, internal::BeginCall(from));
  return R(*this, from, from == internal::Start::kKey ? std::string(internal::CheckedKey(key, slot.length)) : "");
}

KeyFile::Range KeyFile::Entries() const { return Traversal<Range>(internal::Start::kFirst, {}); }
KeyFile::Range KeyFile::EntriesFrom(std::string_view key) const { return Traversal<Range>(internal::Start::kKey, key); }
KeyFile::Range KeyFile::EntriesBackward() const { return Traversal<Range>(internal::Start::kLast, {}); }
KeyFile::ViewRange KeyFile::EntryViews() const { return Traversal<ViewRange>(internal::Start::kFirst, {}); }
KeyFile::ViewRange KeyFile::EntryViewsFrom(std::string_view key) const {
  return Traversal<ViewRange>(internal::Start::kKey, key);
}
KeyFile::ViewRange KeyFile::EntryViewsBackward() const { return Traversal<ViewRange>(internal::Start::kLast, {}); }

// Shortens the length only; the bytes stay in the buffer. "AB   " goes from 5 to 2.
void KeyFile::ViewIterator::Trim() noexcept {
  while (length_ > 0 && buffer_[length_ - 1] == ' ') --length_;
}

namespace internal {

template <typename It>
It KeyRange<It>::begin() const {
  It it;
  it.Enter(*file_, from_, key_);
  return it;
}

// begin() is defined in this source file, so each iterator type used elsewhere needs its
// instantiation here.
template class KeyRange<KeyFile::Iterator>;
template class KeyRange<KeyFile::ViewIterator>;

// Looks the slot up first, so an unusable file throws before any member is set. The copied
// SessionRef keeps the session's state alive for the iterator.
void KeyTraversal::Enter(const KeyFile& file, Start from, const std::string& key, std::string& keyBuffer,
                         std::int32_t& recno) {
  FileSlot& slot = Access::Slot(file, BeginCall(from));
  session_ = Access::SessionOf(file);
  number_ = Access::Number(file);
  serial_ = Access::Serial(file);
  // Kept as an address so that a step can compare tokens without finding the slot again.
  inline_.owner = &session_->PositionOwner(number_);
  inline_.library = session_->library;
  // Only a start at the last entry runs backwards; a start from a key goes forwards.
  backward_ = from == Start::kLast;
  IndexSource source(number_, slot, keyBuffer, recno);
  atEnd_ = !Begin(slot, mark_.token, from, key, source);
  Settle();
}

// Must be called while `e` is being handled, because Rethrow uses a bare throw. Going through Call
// marks the file as failed on a host failure before KeepFailure gets the Error.
void KeyTraversal::NextFailed(const Error& e) {
  straight_.token = PositionMark::kNone;
  try {
    Call("RetrieveNext", OpenSlot(session_, Kind::kKey, number_, serial_)).Rethrow(e);
  } catch (...) {
    KeepFailure(failure_, mark_.token);
  }
}

// A status that means the end just ends the traversal. Another one is thrown and caught on the
// spot, which turns it into an Error for KeepFailure.
void KeyTraversal::NextEnded(std::int16_t status) {
  straight_.token = PositionMark::kNone;
  if (!AtEnd(status)) {
    try {
      Call("RetrieveNext", OpenSlot(session_, Kind::kKey, number_, serial_)).Throw(status);
    } catch (...) {
      KeepFailure(failure_, mark_.token);
    }
  }
  atEnd_ = true;
}

// The qualified name matters: unqualified, this would call itself.
void KeyTraversal::DropTrailingSpaces(std::string& key) noexcept { internal::DropTrailingSpaces(key); }

void KeyTraversal::StepAfresh(std::string& keyBuffer, std::int32_t& recno) {
  if (atEnd_) return;
  straight_.token = PositionMark::kNone;   // and so it stays when the step throws
  FailingStep(failure_, mark_.token, [&] {
    // Looked up anew at each step by number and serial, so a file closed since, or another one
    // opened under its number, gives Error 222 instead of foreign entries.
    FileSlot& slot = UsableSlot(session_, Kind::kKey, number_, serial_, backward_ ? "RetrievePrev" : "RetrieveNext");
    IndexSource source(number_, slot, keyBuffer, recno);
    atEnd_ = !StepOn(slot, mark_.token, backward_, source);
  });
  Settle();
}

}  // namespace internal

}  // namespace tnx
