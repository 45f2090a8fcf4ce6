// SPDX-License-Identifier: MIT
// Key files and data files taken whole: read into memory, or bytes handed
// over, with their headers decoded once.
#include <algorithm>
#include <utility>

#include "engine/data_format.h"
#include "engine/key_format.h"
#include "host/plain_file.h"
#include "tarnix/tarnix_files.h"

namespace tarnix::files {

namespace {

// Node numbers are 16 bits: a file holds nodes 0 to 65,535 at most.
constexpr std::uint64_t kNodeNumbers = 65536;

KeyHeaderFields KeyFields(const std::uint8_t* bytes) {
  engine::KeyHeader h;
  engine::DecodeKeyHeader(bytes, h, 0);
  return {h.signature, h.rootNode, h.keyCount, h.freeNodeHead, h.nextNode, h.keyLength, h.maxKeys};
}

// The decoder is given no length, so DataFile::Open checks the file's size before calling this.
DataHeaderFields DataFields(const std::uint8_t* bytes) {
  engine::DataHeader h;
  engine::DecodeDataHeader(bytes, h);
  return {h.signature, h.recordLength, h.recordCount, h.freeRecordHead, h.nextRecord};
}

// Reads the file whole; false, with the reason and whether it changed
// length while it was read, when it could not be.
bool ReadWhole(const std::string& path, host::WholeFile& file, bool& changed, std::string& error) {
  const host::WholeFile::Outcome outcome = file.Read(path, error);
  // Set on failure too: Open returns false, but the flag stays in the Impl, where
  // changedWhileRead() can still report it.
  changed = outcome == host::WholeFile::Outcome::kCutShort || outcome == host::WholeFile::Outcome::kGrown;
  return outcome == host::WholeFile::Outcome::kRead;
}

}  // namespace

// The bytes live in `whole` after Open or in `owned` after Adopt; `data` and `length` describe
// whichever is in use, so the accessors need not know which. Pointers handed out by node() last
// only as long as this Impl.
struct KeyFile::Impl {
  std::string name;
  host::WholeFile whole;
  bool changed = false;
  std::vector<std::uint8_t> owned;
  const std::uint8_t* data = nullptr;
  std::uint64_t length = 0;
  KeyHeaderFields header;
  std::uint32_t nodes = 0;

  // Needs `name` and `length` set first. When it fails, `nodes` is still 0, so node() returns null
  // for every number.
  bool Take(const std::uint8_t* headerBytes, std::string& error) {
    if (length < engine::kKeyHeaderSize) {
      error = name + ": too short for a key file";
      return false;
    }
    header = KeyFields(headerBytes);
    if (header.signature != engine::kKeySignature) {
      error = name + ": not a key file (its first byte is not '*')";
      return false;
    }
    // A partial node at the end is not counted: ten and a half nodes give 10, numbered 0 to 9. The
    // cap comes before the cast, so the narrowing loses nothing.
    nodes = static_cast<std::uint32_t>(std::min(length / engine::kNodeSize, kNodeNumbers));
    return true;
  }
};

KeyFile::KeyFile() : impl_(std::make_unique<Impl>()) {}
KeyFile::~KeyFile() = default;
// A moved-from object has no Impl: its accessors must not be called until Open or Adopt gives it a
// new one.
KeyFile::KeyFile(KeyFile&&) noexcept = default;
KeyFile& KeyFile::operator=(KeyFile&&) noexcept = default;

bool KeyFile::Open(const std::string& path, std::string& error) {
  // Starting from a fresh Impl keeps nothing of an earlier file, and pointers taken from that file
  // die here, even if this open then fails.
  impl_ = std::make_unique<Impl>();
  impl_->name = path;
  if (!ReadWhole(path, impl_->whole, impl_->changed, error)) return false;
  impl_->data = impl_->whole.data();
  impl_->length = impl_->whole.size();
  return impl_->Take(impl_->data, error);
}

// The header is decoded from `header`, not from the start of `bytes`, so the two may differ. It is
// read only during the call, but after the old Impl is gone, so it must not point into bytes this
// object held before.
bool KeyFile::Adopt(const std::string& name, std::vector<std::uint8_t> bytes, const std::uint8_t* header,
                    std::string& error) {
  impl_ = std::make_unique<Impl>();
  impl_->name = name;
  impl_->owned = std::move(bytes);
  impl_->data = impl_->owned.data();
  impl_->length = impl_->owned.size();
  return impl_->Take(header, error);
}

const std::string& KeyFile::name() const { return impl_->name; }
const KeyHeaderFields& KeyFile::header() const { return impl_->header; }
std::uint64_t KeyFile::length() const { return impl_->length; }
const std::uint8_t* KeyFile::bytes() const { return impl_->data; }
std::uint32_t KeyFile::nodesInFile() const { return impl_->nodes; }
bool KeyFile::changedWhileRead() const { return impl_->changed; }

// Node 0 is the header's place and is refused like a number past the end, so callers can pass a
// link straight from the file and test for null.
const std::uint8_t* KeyFile::node(std::uint32_t n) const {
  if (n == 0 || n >= impl_->nodes) return nullptr;
  return impl_->data + static_cast<std::uint64_t>(n) * engine::kNodeSize;
}

struct DataFile::Impl {
  std::string name;
  host::WholeFile whole;
  bool changed = false;
  DataHeaderFields header;
  std::uint32_t slots = 0;
};

DataFile::DataFile() : impl_(std::make_unique<Impl>()) {}
DataFile::~DataFile() = default;
DataFile::DataFile(DataFile&&) noexcept = default;
DataFile& DataFile::operator=(DataFile&&) noexcept = default;

bool DataFile::Open(const std::string& path, std::string& error) {
  impl_ = std::make_unique<Impl>();
  impl_->name = path;
  if (!ReadWhole(path, impl_->whole, impl_->changed, error)) return false;
  const std::uint64_t length = impl_->whole.size();
  if (length < engine::kDataHeaderSize) {
    error = path + ": too short for a data file";
    return false;
  }
  impl_->header = DataFields(impl_->whole.data());
  if (impl_->header.signature != engine::kDataSignature) {
    error = path + ": not a data file (its first byte is not 'S')";
    return false;
  }
  const std::uint32_t r = impl_->header.recordLength;
  // An impossible record length does not fail the open: the header can still be looked at, while
  // `slots` stays 0 and record() returns null throughout. With a possible length, a header
  // followed by two and a half records gives 2 slots.
  if (engine::RecordLengthValid(static_cast<int>(r))) {
    const std::uint64_t slots = (length - engine::kDataHeaderSize) / r;
    impl_->slots = static_cast<std::uint32_t>(std::min<std::uint64_t>(slots, engine::kMaxRecordNumber));
  }
  return true;
}

const std::string& DataFile::name() const { return impl_->name; }
const DataHeaderFields& DataFile::header() const { return impl_->header; }
std::uint64_t DataFile::length() const { return impl_->whole.size(); }
std::uint32_t DataFile::slots() const { return impl_->slots; }
bool DataFile::changedWhileRead() const { return impl_->changed; }

const std::uint8_t* DataFile::record(std::uint32_t r) const {
  // Records count from 1, so the number equal to `slots` is the last valid one, unlike node
  // numbers, which stop one short of their count.
  if (r == 0 || r > impl_->slots) return nullptr;
  return impl_->whole.data() + engine::RecordOffset(r, impl_->header.recordLength);
}

}  // namespace tarnix::files
