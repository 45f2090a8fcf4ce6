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
  std::int16_t (*Create)(const std::string&, std::int16_t);
  std::int16_t (*Open)(const std::string&, std::int16_t);
  std::int16_t (*Close)(std::int16_t);
  std::int16_t (*Flush)(std::int16_t, std::int16_t);
  std::int16_t (*Stat)(std::int16_t, std::int16_t&, std::int32_t&, std::int16_t&);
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
};

Stat StatOf(const KindCalls& k, FileSlot& slot, std::int16_t number) {
  Stat s;
  std::int16_t bfileno = 0;
  Call call(k.stat, &slot);
  const std::int16_t status = call.Run([&] { return k.Stat(number, s.length, s.count, bfileno); });
  if (status != tarnix::kOk) call.Throw(status);
  return s;
}

// The first number of the kind that the layer has not handed out.
std::int16_t FreeNumber(const KindCalls& k, const std::string& path) {
  if (!registry.active) throw Error(tarnix::kNotInitialised, k.open, path);
  std::vector<FileSlot>& slots = registry.Of(k.kind);
  for (std::size_t n = 0; n < slots.size(); ++n) {
    if (!slots[n].open) return static_cast<std::int16_t>(n);
  }
  throw Error(tarnix::kBadFileNumber, k.open, path);
}

}  // namespace

OpenedFile OpenFile(Kind kind, const std::string& path) {
  const KindCalls& k = CallsOf(kind);
  CheckPath(path);
  const std::int16_t number = FreeNumber(k, path);
  FileSlot& slot = registry.Of(kind)[static_cast<std::size_t>(number)];
  slot = FileSlot{};
  slot.kind = kind;
  slot.number = number;
  slot.path = path;
  DisownPosition(slot);
  Call call(k.open, &slot);
  const std::int16_t status = call.Run([&] { return k.Open(path, number); });
  if (status != tarnix::kOk) call.Throw(status);
  slot.open = true;
  slot.serial = ++registry.lastSerial;
  try {
    slot.length = StatOf(k, slot, number).length;
  } catch (...) {
    CloseFile(kind, number, slot.serial);
    throw;
  }
  return {number, slot.serial};
}

void CreateFile(Kind kind, const std::string& path, int length) {
  const KindCalls& k = CallsOf(kind);
  CheckPath(path);
  // Outside the 16-bit range a length would wrap into one the file takes.
  if (length < k.minLength || length > k.maxLength) throw Error(k.badLength, k.create, path);
  FreeNumber(k, path);  // no file is made that could not be opened
  FileSlot made;
  made.path = path;
  Call call(k.create, &made);
  const std::int16_t status = call.Run([&] { return k.Create(path, static_cast<std::int16_t>(length)); });
  if (status != tarnix::kOk) call.Throw(status);
}

void CloseFile(Kind kind, std::int16_t number, std::uint64_t serial) {
  FileSlot* slot = OpenSlot(kind, number, serial);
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
    status = call.Run([&] { return k.Close(number); });
  } catch (const Error& e) {
    // A file that failed before has said so; its close only releases it.
    if (failedBefore && e.status() == 0) return;
    throw;
  }
  // 222: the program closed the number itself with the classic call.
  if (status != tarnix::kOk && status != tarnix::kFileNotOpen) call.Throw(status);
}

void FlushFile(Kind kind, std::int16_t number, std::uint64_t serial, bool commit) {
  const KindCalls& k = CallsOf(kind);
  FileSlot& slot = UsableSlot(kind, number, serial, k.flush);
  Call call(k.flush, &slot);
  const std::int16_t status = call.Run([&] { return k.Flush(number, commit ? 1 : 0); });
  if (status != tarnix::kOk) call.Throw(status);
}

std::int32_t CountOf(Kind kind, std::int16_t number, std::uint64_t serial) {
  const KindCalls& k = CallsOf(kind);
  return StatOf(k, UsableSlot(kind, number, serial, k.stat), number).count;
}

int LengthOf(Kind kind, std::int16_t number, std::uint64_t serial) {
  return UsableSlot(kind, number, serial, CallsOf(kind).stat).length;
}

const std::string& PathOf(Kind kind, std::int16_t number, std::uint64_t serial) {
  static const std::string kNone;
  const FileSlot* slot = OpenSlot(kind, number, serial);
  return slot != nullptr ? slot->path : kNone;
}

void CloseQuietly(Kind kind, std::int16_t number, std::uint64_t serial) noexcept {
  try {
    CloseFile(kind, number, serial);
  } catch (...) {
    // A destructor has nobody to tell; the number is free all the same.
  }
}

void TakeOver(Kind kind, std::int16_t& number, std::uint64_t& serial, std::int16_t& otherNumber,
              std::uint64_t& otherSerial) noexcept {
  CloseQuietly(kind, number, serial);
  number = std::exchange(otherNumber, -1);
  serial = std::exchange(otherSerial, 0);
}

}  // namespace internal

using internal::Kind;

DataFile DataFile::Create(const std::string& path, int recordLength) {
  internal::CreateFile(Kind::kData, path, recordLength);
  return Open(path);
}

DataFile DataFile::Open(const std::string& path) {
  const internal::OpenedFile f = internal::OpenFile(Kind::kData, path);
  return DataFile(f.number, f.serial);
}

DataFile::DataFile(DataFile&& other) noexcept
    : number_(std::exchange(other.number_, -1)), serial_(std::exchange(other.serial_, 0)) {}

DataFile& DataFile::operator=(DataFile&& other) noexcept {
  if (this != &other) internal::TakeOver(Kind::kData, number_, serial_, other.number_, other.serial_);
  return *this;
}

DataFile::~DataFile() { internal::CloseQuietly(Kind::kData, number_, serial_); }

void DataFile::Close() { internal::CloseFile(Kind::kData, std::exchange(number_, -1), serial_); }
void DataFile::Flush(bool commit) { internal::FlushFile(Kind::kData, number_, serial_, commit); }
bool DataFile::IsOpen() const noexcept { return internal::OpenSlot(Kind::kData, number_, serial_) != nullptr; }
int DataFile::RecordLength() const { return internal::LengthOf(Kind::kData, number_, serial_); }
std::int32_t DataFile::RecordCount() const { return internal::CountOf(Kind::kData, number_, serial_); }
std::int16_t DataFile::Number() const { return IsOpen() ? number_ : -1; }
const std::string& DataFile::Path() const { return internal::PathOf(Kind::kData, number_, serial_); }

std::string DataFile::Read(std::int32_t recno) const {
  internal::CheckRecordNumber(recno);
  internal::FileSlot& slot = internal::UsableSlot(Kind::kData, number_, serial_, "GetDirect");
  std::string record;
  internal::Call call("GetDirect", &slot);
  const std::int16_t status = call.Run([&] { return tarnix::GetDirect(number_, recno, record); });
  if (status != tarnix::kOk) call.Throw(status);
  return record;
}

KeyFile KeyFile::Create(const std::string& path, int keyLength) {
  internal::CreateFile(Kind::kKey, path, keyLength);
  return Open(path);
}

KeyFile KeyFile::Open(const std::string& path) {
  const internal::OpenedFile f = internal::OpenFile(Kind::kKey, path);
  return KeyFile(f.number, f.serial);
}

KeyFile::KeyFile(KeyFile&& other) noexcept
    : number_(std::exchange(other.number_, -1)), serial_(std::exchange(other.serial_, 0)) {}

KeyFile& KeyFile::operator=(KeyFile&& other) noexcept {
  if (this != &other) internal::TakeOver(Kind::kKey, number_, serial_, other.number_, other.serial_);
  return *this;
}

KeyFile::~KeyFile() { internal::CloseQuietly(Kind::kKey, number_, serial_); }

void KeyFile::Close() { internal::CloseFile(Kind::kKey, std::exchange(number_, -1), serial_); }
void KeyFile::Flush(bool commit) { internal::FlushFile(Kind::kKey, number_, serial_, commit); }
bool KeyFile::IsOpen() const noexcept { return internal::OpenSlot(Kind::kKey, number_, serial_) != nullptr; }
int KeyFile::KeyLength() const { return internal::LengthOf(Kind::kKey, number_, serial_); }
std::int32_t KeyFile::Size() const { return internal::CountOf(Kind::kKey, number_, serial_); }
std::int16_t KeyFile::Number() const { return IsOpen() ? number_ : -1; }
const std::string& KeyFile::Path() const { return internal::PathOf(Kind::kKey, number_, serial_); }

}  // namespace tnx
