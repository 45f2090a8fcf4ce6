// SPDX-License-Identifier: MIT
//
// What the C++ layer's parts share: a Session's state (its library and the
// table of the classic file numbers it hands out), the checks of keys, records, record numbers and
// paths, and the one way a classic call is made (its status turned into a
// result or an Error, a host failure marking the file it happened on).
#ifndef TARNIX_LIBRARY_CXX_INTERNAL_H
#define TARNIX_LIBRARY_CXX_INTERNAL_H

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "tarnix/tarnix.h"
#include "tarnix/tarnix.hpp"
#include "library/classic/calls.h"

namespace tnx::internal {

enum class Kind { kKey, kData };

struct SessionState;

// One classic file number as the layer knows it.
struct FileSlot {
  SessionState* session = nullptr;   // the Session whose number it is
  Kind kind = Kind::kKey;
  std::int16_t number = -1;
  bool open = false;
  // A host failure happened on the file: it may only be closed. The first
  // failure's code and text are kept for the Errors of later calls.
  bool failed = false;
  std::error_code failure;
  std::string failureText;
  // Which opening this is, so that an object or iterator of an earlier file
  // under the same number is told from the file open now.
  std::uint64_t serial = 0;
  int length = 0;   // key length or record length
  std::string path;
  std::string argument;   // reused for the key or record handed to a classic call
  // The file itself, whatever the path: no two open slots of a Session
  // name the same one.
  std::uint64_t device = 0;
  std::uint64_t inode = 0;

  tarnix::Library& Lib() const;
};

// A Session's state. The objects opened in it hold it (SessionRef), so it
// outlives the Session while they exist; once the Session ended it is no
// longer active and has no library, and every use of them is Error 222.
struct SessionState : SessionHead {
  bool active = false;
  std::unique_ptr<tarnix::Library> own;   // null when the Session is the default library
  std::vector<FileSlot> keys;
  std::vector<FileSlot> data;
  std::uint64_t lastSerial = 0;
  // The last token a traversal took (see the owners of positions below).
  std::uint64_t lastToken = 0;
  std::weak_ptr<SessionHead> self;   // for the Session current in a thread

  std::vector<FileSlot>& Of(Kind kind) { return kind == Kind::kKey ? keys : data; }
};

inline SessionState* StateOf(const SessionRef& ref) noexcept { return static_cast<SessionState*>(ref.get()); }
inline tarnix::Library& FileSlot::Lib() const { return *session->library; }

// The Session current in the calling thread (the one it made last and has
// not ended): Error 233 when there is none.
SessionRef CurrentSession(const char* call);

// The slot when the file is still open, failed or not; nullptr otherwise.
// Every call of the layer begins here, an iterator's step too, so it is
// inline.
inline FileSlot* OpenSlot(SessionState* session, Kind kind, std::int16_t number, std::uint64_t serial) noexcept {
  if (session == nullptr || !session->active) return nullptr;
  std::vector<FileSlot>& slots = session->Of(kind);
  // The range by the table's bytes: its length in slots would cost a
  // division.
  const auto bytes = static_cast<std::size_t>(reinterpret_cast<const char*>(slots.data() + slots.size()) -
                                              reinterpret_cast<const char*>(slots.data()));
  if (number < 0 || static_cast<std::size_t>(number) * sizeof(FileSlot) >= bytes) return nullptr;
  FileSlot& slot = slots[static_cast<std::size_t>(number)];
  return slot.open && slot.serial == serial ? &slot : nullptr;
}
inline FileSlot* OpenSlot(const SessionRef& session, Kind kind, std::int16_t number, std::uint64_t serial) noexcept {
  return OpenSlot(StateOf(session), kind, number, serial);
}

// The owners of the key files' positions (PositionOwner, declared in
// tarnix/tarnix.hpp, where the iterators' inline step reads it): for each
// key file number, the token of the traversal that the file's single
// position stands for (library/cxx/traversal.h), or 0 when it stands for
// none (another call moved it since, or the number's file is closed,
// failed or was never opened). Tokens are handed out once each, never
// again, not even by a later Session, so that the token an iterator holds
// is the whole test of whether it may step on: the file is still the one
// it began on, still usable, and stands where the iterator's last step
// left it.
//
// Whether the position stands for the traversal holding `token`.
inline bool OwnsPosition(const FileSlot& slot, std::uint64_t token) noexcept {
  return slot.session->PositionOwner(slot.number) == token;
}
// A traversal put the position on its own entry: its new token, which no
// other traversal of the Session holds.
inline std::uint64_t TakePosition(const FileSlot& slot) noexcept {
  return slot.session->PositionOwner(slot.number) = ++slot.session->lastToken;
}
// Any other call on the key file moved the position (or the file is closed
// or failed): every traversal seeks again before its next step. Made before
// the call, so that a call that throws has done it too.
inline void DisownPosition(const FileSlot& slot) noexcept {
  if (slot.kind == Kind::kKey && slot.number >= 0) slot.session->PositionOwner(slot.number) = 0;
}

// Error 222 for a file that is no longer open (closed, moved from, or its
// Session ended), and Error 0 with the first failure's text for one that
// failed. `call` names the method for the message.
[[noreturn]] void Unusable(const FileSlot* slot, const char* call);

// The slot of an object's number, or the Error of Unusable.
inline FileSlot& UsableSlot(const SessionRef& session, Kind kind, std::int16_t number, std::uint64_t serial,
                            const char* call) {
  FileSlot* slot = OpenSlot(session, kind, number, serial);
  if (slot == nullptr || slot->failed) Unusable(slot, call);
  return *slot;
}

// A key as a traversal's key buffer holds it between steps: without its
// padding spaces. The buffer is refilled at the key length for each step,
// where the classic calls copy into a string of that length in place.
void DropTrailingSpaces(std::string& key) noexcept;

// The files of either kind, by the classic calls of that kind.
struct OpenedFile {
  std::int16_t number;
  std::uint64_t serial;
};
// Opens under a free number of the kind: Error 233 when the Session ended,
// 219 when every number is in use, 208 when the Session holds the file open
// already, and the open call's statuses.
OpenedFile OpenFile(const SessionRef& session, Kind kind, const std::string& path);
// Creates the file (the length checked before it is narrowed to 16 bits).
void CreateFile(const SessionRef& session, Kind kind, const std::string& path, int length);
// Closes the file when it is still open; the number is free afterwards
// even when the close throws.
void CloseFile(const SessionRef& session, Kind kind, std::int16_t number, std::uint64_t serial);
void CloseQuietly(const SessionRef& session, Kind kind, std::int16_t number, std::uint64_t serial) noexcept;
void FlushFile(const SessionRef& session, Kind kind, std::int16_t number, std::uint64_t serial, bool commit);
std::int32_t CountOf(const SessionRef& session, Kind kind, std::int16_t number, std::uint64_t serial);
int LengthOf(const SessionRef& session, Kind kind, std::int16_t number, std::uint64_t serial);
const std::string& PathOf(const SessionRef& session, Kind kind, std::int16_t number, std::uint64_t serial);

// A classic call about to be made on one or two files (a key file and a
// data file). Run() makes it: a host failure thrown while it runs marks the
// file it happened on as failed (both when the report names neither path)
// and comes out as an Error naming the call and the path.
class Call {
 public:
  Call(const char* name, FileSlot* first, FileSlot* second = nullptr)
      : name_(name), first_(first), second_(second) {}

  template <typename Body>
  std::int16_t Run(Body body) {
    try {
      return body();
    } catch (const Error& e) {
      Rethrow(e);
    }
  }

  // What Run does with an Error the call threw, for a caller that made the
  // call itself inside a try block: rethrows it, a host failure as Run
  // does. Called only while `e` is being handled.
  [[noreturn]] void Rethrow(const Error& e) {
    if (e.status() != 0) throw;
    Failed(e);
  }

  // Error for a status no result stands for.
  [[noreturn]] void Throw(std::int16_t status) const;

 private:
  [[noreturn]] void Failed(const Error& e);
  const char* name_;
  FileSlot* first_;
  FileSlot* second_;
};

// The key without its padding spaces.
inline std::string_view Unpadded(std::string_view key) noexcept {
  std::size_t n = key.size();
  while (n > 0 && key[n - 1] == ' ') --n;
  return key.substr(0, n);
}
// The exception of CheckedKey for a key (without padding) that it refuses.
[[noreturn]] void RefuseKey(std::string_view key, int keyLength);
// The key as the file stores it: trailing spaces dropped, then checked
// against the key length (std::length_error) and for emptiness and the
// first byte (std::invalid_argument). Returns the key without padding.
// Inline: every keyed call of the layer checks its keys here.
inline std::string_view CheckedKey(std::string_view key, int keyLength) {
  key = Unpadded(key);
  const auto first = key.empty() ? 0u : static_cast<unsigned char>(key.front());
  if (key.size() > static_cast<std::size_t>(keyLength) || first == 0 || first == 0xFF) [[unlikely]] {
    RefuseKey(key, keyLength);
  }
  return key;
}
// std::length_error when the record is longer than the record length.
void CheckRecord(std::string_view record, int recordLength);
// std::out_of_range outside 0 to 16,777,215.
void CheckRecordNumber(std::int32_t recno);
// std::invalid_argument for an empty path or one holding a zero byte.
void CheckPath(const std::string& path);

}  // namespace tnx::internal

namespace tnx {

// The layer's reach into its own objects' private parts.
struct Access {
  static internal::FileSlot& Slot(const KeyFile& f, const char* call) {
    return internal::UsableSlot(f.session_, internal::Kind::kKey, f.number_, f.serial_, call);
  }
  static internal::FileSlot& Slot(const DataFile& f, const char* call) {
    return internal::UsableSlot(f.session_, internal::Kind::kData, f.number_, f.serial_, call);
  }
  static const internal::SessionRef& SessionOf(const KeyFile& f) { return f.session_; }
  static const internal::SessionRef& SessionOf(const DataFile& f) { return f.session_; }
  static internal::SessionRef& State(Session& s) { return s.state_; }
  static std::int16_t Number(const KeyFile& f) { return f.number_; }
  static std::int16_t Number(const DataFile& f) { return f.number_; }
  static std::uint64_t Serial(const KeyFile& f) { return f.serial_; }
  static internal::SessionRef& SessionOf(KeyFile& f) { return f.session_; }
  static internal::SessionRef& SessionOf(DataFile& f) { return f.session_; }
  static std::int16_t& NumberOf(KeyFile& f) { return f.number_; }
  static std::int16_t& NumberOf(DataFile& f) { return f.number_; }
  static std::uint64_t& SerialOf(KeyFile& f) { return f.serial_; }
  static std::uint64_t& SerialOf(DataFile& f) { return f.serial_; }

  static const Table& TableOf(const Table::Range& r) { return *r.table_; }
  static std::size_t IndexOf(const Table::Range& r) { return r.index_; }
  static const Table*& TableOf(Table::Iterator& it) { return it.table_; }
  static std::size_t& IndexOf(Table::Iterator& it) { return it.index_; }
  static bool& AtEnd(Table::Iterator& it) { return it.atEnd_; }
  static std::uint64_t& Mark(Table::Iterator& it) { return it.mark_.token; }
  static std::string& RawKey(Table::Iterator& it) { return it.key_; }
  static std::string& Record(Table::Iterator& it) { return it.record_; }

  static DataFile& Data(const Table& t) { return *t.data_; }
  static const std::vector<Table::Index>& Indexes(const Table& t) { return t.indexes_; }
};

}  // namespace tnx

#endif  // TARNIX_LIBRARY_CXX_INTERNAL_H
