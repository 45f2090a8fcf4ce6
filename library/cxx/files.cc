// SPDX-License-Identifier: MIT
//
// Opening, creating, closing, flushing and inspecting files through the
// layer. A key file and a data file differ here only in the classic calls
// they use, so one set of routines serves both, given the kind's calls.
#include <stdexcept>
#include <string>
#include <utility>

#include "tarnix/tarnix.h"
#include "tarnix/tarnix.hpp"
#include "library/cxx/internal.h"

namespace tnx {

namespace internal {

namespace {

// The classic calls of one kind of file, with their names for messages.
struct KindCalls {
  Kind kind;
  const char* create;
  const char* open;
  const char* close;
  const char* flush;
  const char* stat;
  std::int16_t (*Create)(tarnix::Library&, const std::string&, std::int16_t);
  std::int16_t (*Open)(tarnix::Library&, const std::string&, std::int16_t);
  std::int16_t (*Close)(tarnix::Library&, std::int16_t);
  std::int16_t (*Flush)(tarnix::Library&, std::int16_t, std::int16_t);
  std::int16_t (*Stat)(tarnix::Library&, std::int16_t, std::int16_t&, std::int32_t&, std::int16_t&);
  int minLength;
  int maxLength;
  std::int16_t badLength;
};

const KindCalls kKeyCalls{Kind::kKey,          "CreateKeyFile",     "OpenKeyFile",       "CloseKeyFile",
                          "FlushKeyFile",      "StatKeyFile",       tarnix::CreateKeyFile, tarnix::OpenKeyFile,
                          tarnix::CloseKeyFile, tarnix::FlushKeyFile, tarnix::StatKeyFile, 1,
                          64,                  tarnix::kBadKeyLength};
const KindCalls kDataCalls{Kind::kData,          "CreateDataFile",      "OpenDataFile",        "CloseDataFile",
                           "FlushDataFile",      "StatDataFile",        tarnix::CreateDataFile, tarnix::OpenDataFile,
                           tarnix::CloseDataFile, tarnix::FlushDataFile, tarnix::StatDataFile, 3,
                           2048,                 tarnix::kBadRecordLength};

const KindCalls& CallsOf(Kind kind) { return kind == Kind::kKey ? kKeyCalls : kDataCalls; }

struct Stat {
  std::int16_t length = 0;
  std::int32_t count = 0;
  std::int16_t hostFile = 0;
};

Stat StatOf(const KindCalls& k, FileSlot& slot, std::int16_t number) {
  Stat s;
  Call call(k.stat, &slot);
  const std::int16_t status = call.Run([&] { return k.Stat(slot.Lib(), number, s.length, s.count, s.hostFile); });
  if (status != tarnix::kOk) call.Throw(status);
  return s;
}

// The first number of the kind that the layer has not handed out.
std::int16_t FreeNumber(SessionState* session, const KindCalls& k, const std::string& path) {
  if (session == nullptr || !session->active) throw Error(tarnix::kNotInitialised, k.open, path);
  std::vector<FileSlot>& slots = session->Of(k.kind);
  for (std::size_t n = 0; n < slots.size(); ++n) {
    if (!slots[n].open) return static_cast<std::int16_t>(n);
  }
  throw Error(tarnix::kBadFileNumber, k.open, path);
}

// The slot of the Session's that holds the file `opened` names open, other
// than `opened` itself; nullptr when there is none.
const FileSlot* HolderOf(SessionState& session, const FileSlot& opened) {
  for (const Kind kind : {Kind::kKey, Kind::kData}) {
    for (const FileSlot& slot : session.Of(kind)) {
      if (&slot != &opened && slot.open && slot.device == opened.device && slot.inode == opened.inode) return &slot;
    }
  }
  return nullptr;
}

// Notes which file the slot's host file is, and refuses it (208, naming
// both paths) when the Session holds it open already.
void RefuseSecondOpen(const KindCalls& k, SessionState& session, FileSlot& slot, std::int16_t hostFile) {
  tarnix::Library& lib = slot.Lib();
  tarnix::host::FileIdentity identity;
  int err = 0;
  if (!tarnix::host::CurrentHost().Identify(lib.files.HandleOf(hostFile), identity, err)) {
    throw Error(std::error_code(err, std::system_category()), k.open, slot.path,
                "cannot tell which file " + slot.path + " is");
  }
  slot.device = identity.device;
  slot.inode = identity.inode;
  if (const FileSlot* holder = HolderOf(session, slot)) {
    throw Error(std::error_code(tarnix::kAlreadyOpen, StatusCategory()), k.open, slot.path,
                "the file is open in this Session already, as " + holder->path);
  }
}

}  // namespace

OpenedFile OpenFile(const SessionRef& ref, Kind kind, const std::string& path) {
  SessionState* session = StateOf(ref);
  const KindCalls& k = CallsOf(kind);
  CheckPath(path);
  const std::int16_t number = FreeNumber(session, k, path);
  FileSlot& slot = session->Of(kind)[static_cast<std::size_t>(number)];
  slot = FileSlot{};
  slot.session = session;
  slot.kind = kind;
  slot.number = number;
  slot.path = path;
  DisownPosition(slot);
  Call call(k.open, &slot);
  const std::int16_t status = call.Run([&] { return k.Open(slot.Lib(), path, number); });
  if (status != tarnix::kOk) call.Throw(status);
  slot.open = true;
  slot.serial = ++session->lastSerial;
  try {
    const Stat stat = StatOf(k, slot, number);
    slot.length = stat.length;
    RefuseSecondOpen(k, *session, slot, stat.hostFile);
  } catch (...) {
    CloseFile(ref, kind, number, slot.serial);
    throw;
  }
  return {number, slot.serial};
}

void CreateFile(const SessionRef& ref, Kind kind, const std::string& path, int length) {
  SessionState* session = StateOf(ref);
  const KindCalls& k = CallsOf(kind);
  CheckPath(path);
  // Outside the 16-bit range a length would wrap into one the file takes.
  if (length < k.minLength || length > k.maxLength) throw Error(k.badLength, k.create, path);
  FreeNumber(session, k, path);  // no file is made that could not be opened
  FileSlot made;
  made.session = session;
  made.path = path;
  Call call(k.create, &made);
  const std::int16_t status = call.Run([&] { return k.Create(made.Lib(), path, static_cast<std::int16_t>(length)); });
  if (status != tarnix::kOk) call.Throw(status);
}

void CloseFile(const SessionRef& session, Kind kind, std::int16_t number, std::uint64_t serial) {
  FileSlot* slot = OpenSlot(session, kind, number, serial);
  if (slot == nullptr) return;
  // The number is free whatever the close meets: a failing close still
  // releases the file.
  slot->open = false;
  DisownPosition(*slot);
  const bool failedBefore = slot->failed;
  const KindCalls& k = CallsOf(kind);
  Call call(k.close, slot);
  std::int16_t status = tarnix::kOk;
  try {
    status = call.Run([&] { return k.Close(slot->Lib(), number); });
  } catch (const Error& e) {
    // A file that failed before has said so; its close only releases it.
    if (failedBefore && e.status() == 0) return;
    throw;
  }
  // A file the running transaction changed stays open until it ends.
  if (status == tarnix::kTransactionRunning) {
    slot->open = true;
    call.Throw(status);
  }
  // 222: the program closed the number itself with the classic call.
  if (status != tarnix::kOk && status != tarnix::kFileNotOpen) call.Throw(status);
}

void FlushFile(const SessionRef& session, Kind kind, std::int16_t number, std::uint64_t serial, bool commit) {
  const KindCalls& k = CallsOf(kind);
  FileSlot& slot = UsableSlot(session, kind, number, serial, k.flush);
  Call call(k.flush, &slot);
  const std::int16_t status = call.Run([&] { return k.Flush(slot.Lib(), number, commit ? 1 : 0); });
  if (status != tarnix::kOk) call.Throw(status);
}

std::int32_t CountOf(const SessionRef& session, Kind kind, std::int16_t number, std::uint64_t serial) {
  const KindCalls& k = CallsOf(kind);
  return StatOf(k, UsableSlot(session, kind, number, serial, k.stat), number).count;
}

int LengthOf(const SessionRef& session, Kind kind, std::int16_t number, std::uint64_t serial) {
  return UsableSlot(session, kind, number, serial, CallsOf(kind).stat).length;
}

const std::string& PathOf(const SessionRef& session, Kind kind, std::int16_t number, std::uint64_t serial) {
  static const std::string kNone;
  const FileSlot* slot = OpenSlot(session, kind, number, serial);
  return slot != nullptr ? slot->path : kNone;
}

void CloseQuietly(const SessionRef& session, Kind kind, std::int16_t number, std::uint64_t serial) noexcept {
  try {
    CloseFile(session, kind, number, serial);
  } catch (...) {
    // A destructor has nobody to tell; the number is free all the same.
  }
}

}  // namespace internal

using internal::Kind;

namespace {

// A move assignment of a file object: closes what it held, then takes the
// other object's file, leaving that one closed.
template <typename File>
void TakeOver(Kind kind, internal::SessionRef& session, std::int16_t& number, std::uint64_t& serial, File& other) {
  internal::CloseQuietly(session, kind, number, serial);
  session = std::move(Access::SessionOf(other));
  number = std::exchange(Access::NumberOf(other), -1);
  serial = std::exchange(Access::SerialOf(other), 0);
}

}  // namespace

DataFile DataFile::Create(Session& session, const std::string& path, int recordLength) {
  internal::CreateFile(Access::State(session), Kind::kData, path, recordLength);
  return Open(session, path);
}

DataFile DataFile::Open(Session& session, const std::string& path) {
  const internal::SessionRef& state = Access::State(session);
  const internal::OpenedFile f = internal::OpenFile(state, Kind::kData, path);
  return DataFile(state, f.number, f.serial);
}

DataFile DataFile::Create(const std::string& path, int recordLength) {
  const internal::SessionRef session = internal::CurrentSession("CreateDataFile");
  internal::CreateFile(session, Kind::kData, path, recordLength);
  const internal::OpenedFile f = internal::OpenFile(session, Kind::kData, path);
  return DataFile(session, f.number, f.serial);
}

DataFile DataFile::Open(const std::string& path) {
  const internal::SessionRef session = internal::CurrentSession("OpenDataFile");
  const internal::OpenedFile f = internal::OpenFile(session, Kind::kData, path);
  return DataFile(session, f.number, f.serial);
}

DataFile::DataFile(DataFile&& other) noexcept
    : session_(std::move(other.session_)),
      number_(std::exchange(other.number_, -1)),
      serial_(std::exchange(other.serial_, 0)) {}

DataFile& DataFile::operator=(DataFile&& other) noexcept {
  if (this != &other) TakeOver(Kind::kData, session_, number_, serial_, other);
  return *this;
}

DataFile::~DataFile() { internal::CloseQuietly(session_, Kind::kData, number_, serial_); }

void DataFile::Close() {
  // The object keeps its number when the close is refused (a running
  // transaction changed the file); once closed the number names no file of it.
  internal::CloseFile(session_, Kind::kData, number_, serial_);
  number_ = -1;
}
void DataFile::Flush(bool commit) { internal::FlushFile(session_, Kind::kData, number_, serial_, commit); }
bool DataFile::IsOpen() const noexcept {
  return internal::OpenSlot(session_, Kind::kData, number_, serial_) != nullptr;
}
int DataFile::RecordLength() const { return internal::LengthOf(session_, Kind::kData, number_, serial_); }
std::int32_t DataFile::RecordCount() const { return internal::CountOf(session_, Kind::kData, number_, serial_); }
std::int16_t DataFile::Number() const { return IsOpen() ? number_ : -1; }
const std::string& DataFile::Path() const { return internal::PathOf(session_, Kind::kData, number_, serial_); }

std::string DataFile::Read(std::int32_t recno) const {
  internal::CheckRecordNumber(recno);
  internal::FileSlot& slot = internal::UsableSlot(session_, Kind::kData, number_, serial_, "GetDirect");
  std::string record;
  internal::Call call("GetDirect", &slot);
  const std::int16_t status = call.Run([&] { return tarnix::GetDirect(slot.Lib(), number_, recno, record); });
  if (status != tarnix::kOk) call.Throw(status);
  return record;
}

KeyFile KeyFile::Create(Session& session, const std::string& path, int keyLength) {
  internal::CreateFile(Access::State(session), Kind::kKey, path, keyLength);
  return Open(session, path);
}

KeyFile KeyFile::Open(Session& session, const std::string& path) {
  const internal::SessionRef& state = Access::State(session);
  const internal::OpenedFile f = internal::OpenFile(state, Kind::kKey, path);
  return KeyFile(state, f.number, f.serial);
}

KeyFile KeyFile::Create(const std::string& path, int keyLength) {
  const internal::SessionRef session = internal::CurrentSession("CreateKeyFile");
  internal::CreateFile(session, Kind::kKey, path, keyLength);
  const internal::OpenedFile f = internal::OpenFile(session, Kind::kKey, path);
  return KeyFile(session, f.number, f.serial);
}

KeyFile KeyFile::Open(const std::string& path) {
  const internal::SessionRef session = internal::CurrentSession("OpenKeyFile");
  const internal::OpenedFile f = internal::OpenFile(session, Kind::kKey, path);
  return KeyFile(session, f.number, f.serial);
}

KeyFile::KeyFile(KeyFile&& other) noexcept
    : session_(std::move(other.session_)),
      number_(std::exchange(other.number_, -1)),
      serial_(std::exchange(other.serial_, 0)) {}

KeyFile& KeyFile::operator=(KeyFile&& other) noexcept {
  if (this != &other) TakeOver(Kind::kKey, session_, number_, serial_, other);
  return *this;
}

KeyFile::~KeyFile() { internal::CloseQuietly(session_, Kind::kKey, number_, serial_); }

void KeyFile::Close() {
  // The object keeps its number when the close is refused (a running
  // transaction changed the file); once closed the number names no file of it.
  internal::CloseFile(session_, Kind::kKey, number_, serial_);
  number_ = -1;
}
void KeyFile::Flush(bool commit) { internal::FlushFile(session_, Kind::kKey, number_, serial_, commit); }
bool KeyFile::IsOpen() const noexcept {
  return internal::OpenSlot(session_, Kind::kKey, number_, serial_) != nullptr;
}
int KeyFile::KeyLength() const { return internal::LengthOf(session_, Kind::kKey, number_, serial_); }
std::int32_t KeyFile::Size() const { return internal::CountOf(session_, Kind::kKey, number_, serial_); }
std::int16_t KeyFile::Number() const { return IsOpen() ? number_ : -1; }
const std::string& KeyFile::Path() const { return internal::PathOf(session_, Kind::kKey, number_, serial_); }

}  // namespace tnx
