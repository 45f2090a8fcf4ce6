// SPDX-License-Identifier: MIT
#include "host/files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tarnix::host {

// Keeps open files under numbers and carries their reads, writes and lengths to the current host,
// or to an overlay that holds the number. OpenNumbered fills a slot, the transfers look it up, and
// TryCloseFile empties it. Overlaid reads go block by block through the layers, uppermost first,
// then to the file; an overlaid write has its block filled in the top overlay before changing it.
// CloseFile makes fatal what TryCloseFile hands back, and DiscardFile drops it.
void FileTable::NotOpen(int number, const char* operation) {
  char name[32];
  std::snprintf(name, sizeof name, "host file %d", number);
  failures_.Fatal(operation, name, EBADF);
}

void FileTable::Failed(const char* operation, int number, int err) {
  failures_.Fatal(operation, files_[number].path, err);
}

namespace {

void KeepPath(NumberedFile& file, const char* path) {
  std::strncpy(file.path, path, kPathKept - 1);
  file.path[kPathKept - 1] = '\0';
}

}  // namespace

// Opens path under number, creating it if `create`; false when it is
// missing and may not be created.
bool FileTable::OpenNumbered(int number, const char* path, ShareMode mode, bool create) {
  if (number < 1 || number > kMaxFileNumber) failures_.Fatal("open", path, EBADF);
  if (files_[number].open) failures_.Fatal("open", path, EBUSY);
  int err = 0;
  const int handle = create ? CurrentHost().Open(path, mode, err) : CurrentHost().OpenExisting(path, mode, err);
  if (handle < 0) {
    if (!create && err == ENOENT) return false;
    failures_.Fatal("open", path, err);
  }
  // The slot is filled only after the host has opened the file, so a handler that throws on a
  // failed open leaves the number free.
  NumberedFile& file = files_[number];
  file.open = true;
  file.handle = handle;
  file.nextOffset = 0;
  KeepPath(file, path);
  return true;
}

int FileTable::LowestFreeFile() const {
  for (int number = 1; number <= kMaxFileNumber; ++number) {
    if (!files_[number].open) return number;
  }
  return 0;
}

void FileTable::OpenFile(int number, const char* path, ShareMode mode) { OpenNumbered(number, path, mode, true); }

bool FileTable::OpenExistingFile(int number, const char* path, ShareMode mode) {
  return OpenNumbered(number, path, mode, false);
}

bool FileTable::FileReaches(int number, std::uint64_t end) {
  if (overlay_ != nullptr) [[unlikely]] {
    if (const FileOverlay* holder = HolderOf(number)) return end <= holder->Length(number);
  }
  NumberedFile& file = OpenSlot(number, "length");
  int err = 0;
  const int reaches = CurrentHost().Reaches(file.handle, end, err);
  if (reaches < 0) failures_.Fatal("length", file.path, err);
  return reaches == 1;
}

bool FileTable::TryWriteAt(int number, std::uint64_t offset, const void* buffer, std::size_t n, int& err) {
  NumberedFile& file = OpenSlot(number, "write");
  // Writes straight to the host, with no look at the overlay; nextOffset stays as it was when the
  // write fails.
  if (!CurrentHost().WriteAt(file.handle, offset, buffer, n, err)) return false;
  file.nextOffset = offset + n;
  return true;
}

void FileTable::WriteNext(int number, const void* buffer, std::size_t n) {
  // WriteAt moves nextOffset to the end of what it wrote: after opening, writes of 10 and 20 bytes
  // land at 0 and 10, and the next starts at 30.
  WriteAt(number, OpenSlot(number, "write").nextOffset, buffer, n);
}

void FileTable::WillRead(int number, std::uint64_t offset, std::size_t n) {
  if (IsOpen(number)) CurrentHost().WillRead(files_[number].handle, offset, n);
}

std::int64_t FileTable::FileLength(int number) {
  if (overlay_ != nullptr) [[unlikely]] {
    if (const FileOverlay* holder = HolderOf(number)) return static_cast<std::int64_t>(holder->Length(number));
  }
  NumberedFile& file = OpenSlot(number, "length");
  int err = 0;
  const std::int64_t length = CurrentHost().Length(file.handle, err);
  if (length < 0) failures_.Fatal("length", file.path, err);
  return length;
}

bool FileTable::TryCloseFile(int number, int& err) {
  NumberedFile& file = OpenSlot(number, "close");
  // The number is free whatever the close reports, so that a handler that
  // unwinds leaves the layer consistent.
  const int handle = file.handle;
  file = NumberedFile{};
  return CurrentHost().Close(handle, err);
}

void FileTable::CloseFile(int number) {
  // TryCloseFile clears the slot, path included, so the path is copied first for the message.
  std::memcpy(closingPath_, OpenSlot(number, "close").path, kPathKept);
  int err = 0;
  if (!TryCloseFile(number, err)) failures_.Fatal("close", closingPath_, err);
}

void FileTable::DiscardFile(int number) noexcept {
  if (!IsOpen(number)) return;
  int err = 0;
  TryCloseFile(number, err);
}

void FileTable::HoldInOverlay(int number, bool unchanged) {
  // A length of -1, from the host or because it was not asked, falls back to FileLength, which
  // takes the length from an overlay that already holds the number before it asks the file.
  std::int64_t length = unchanged && IsOpen(number) ? CurrentHost().KnownLength(files_[number].handle) : -1;
  if (length < 0) length = FileLength(number);
  overlay_->Hold(number, static_cast<std::uint64_t>(length));
}

std::uint8_t* FileTable::OverlayBlock(int number, std::uint64_t index) {
  if (std::uint8_t* block = overlay_->Find(number, index)) return block;
  std::uint8_t* block = overlay_->Add(number, index);
  // The bytes before the transaction's are those of the overlays below
  // and of the file (it is locked: nobody else changes it), to the length
  // the file had when it was taken in; past that they are zero.
  const std::uint64_t offset = index * FileOverlay::kBlockSize;
  const std::uint64_t fileLength = overlay_->FileLength(number);
  std::size_t from = 0;
  if (offset < fileLength) {
    // Only the part inside the file is read: if the file ends 100 bytes into this block, from is
    // 100 and the memset below clears the rest.
    from = static_cast<std::size_t>(std::min<std::uint64_t>(FileOverlay::kBlockSize, fileLength - offset));
    const FileOverlay* below = overlay_->Below();
    int err = 0;
    if (below != nullptr) {
      // Reading starts at the overlay below, as the block just added to the top one has no
      // contents of its own yet.
      ReadLayers(below, number, offset, block, from, fileLength);
    } else if (!CurrentHost().ReadAt(files_[number].handle, offset, block, from, err)) {
      Failed("read", number, err);
    }
  }
  std::memset(block + from, 0, FileOverlay::kBlockSize - from);
  return block;
}

template <typename FindBlock>
void FileTable::ReadBlocks(int number, std::uint64_t offset, std::uint8_t* out, std::size_t n,
                           std::uint64_t fileLength, FindBlock find) {
  constexpr std::size_t kBlock = FileOverlay::kBlockSize;
  while (n > 0) {
    const std::uint64_t index = offset / kBlock;
    const std::size_t within = static_cast<std::size_t>(offset % kBlock);
    // Each step stops at a block's end: a transfer that starts 10 bytes before it takes at most 10
    // bytes first and goes on with within at 0.
    const std::size_t take = n < kBlock - within ? n : kBlock - within;
    if (const std::uint8_t* block = find(index)) {
      std::memcpy(out, block + within, take);
    } else {
      // A block no overlay has written is the file's, zero past its length.
      const std::size_t inFile =
          offset >= fileLength ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(take, fileLength - offset));
      int err = 0;
      if (inFile > 0 && !CurrentHost().ReadAt(files_[number].handle, offset, out, inFile, err)) {
        Failed("read", number, err);
      }
      std::memset(out + inFile, 0, take - inFile);
    }
    out += take;
    offset += take;
    n -= take;
  }
}

void FileTable::ReadLayers(const FileOverlay* from, int number, std::uint64_t offset, std::uint8_t* out,
                           std::size_t n, std::uint64_t fileLength) {
  // The file's own length is the one the lowest overlay holding it found.
  for (const FileOverlay* o = from; o != nullptr; o = o->Below()) {
    // The loop runs downwards and each holder overwrites the value, so the lowest one wins; when
    // none holds the number the caller's fileLength stands.
    if (o->Holds(number)) fileLength = o->FileLength(number);
  }
  ReadBlocks(number, offset, out, n, fileLength, [&](std::uint64_t index) -> const std::uint8_t* {
    for (const FileOverlay* o = from; o != nullptr; o = o->Below()) {
      if (!o->Holds(number)) continue;
      // The first block found is the uppermost and hides those below; a holder without the block
      // lets the search go on.
      if (const std::uint8_t* block = o->Find(number, index)) return block;
    }
    return nullptr;
  });
}

bool FileTable::OverlaidRead(int number, std::uint64_t offset, void* buffer, std::size_t n) {
  auto* out = static_cast<std::uint8_t*>(buffer);
  if (overlay_->Below() == nullptr) {
    // One overlay, as while a transaction runs with no commits waiting.
    if (!overlay_->Holds(number) || !IsOpen(number)) return false;
    ReadBlocks(number, offset, out, n, overlay_->FileLength(number),
               [&](std::uint64_t index) -> const std::uint8_t* { return overlay_->Find(number, index); });
    return true;
  }
  if (HolderOf(number) == nullptr || !IsOpen(number)) return false;
  // The 0 is never used as a length: HolderOf has found a holder, so ReadLayers replaces it.
  ReadLayers(overlay_, number, offset, out, n, 0);
  return true;
}

bool FileTable::OverlaidWrite(int number, std::uint64_t offset, const void* buffer, std::size_t n) {
  // Only the top overlay takes writes; when it is read-only or does not hold the number, the write
  // is left to the file.
  if (overlay_->ReadOnly() || !overlay_->Holds(number) || !IsOpen(number)) return false;
  const auto* in = static_cast<const std::uint8_t*>(buffer);
  // The new end is recorded before the loop, which uses up offset and n.
  overlay_->Grow(number, offset + n);
  files_[number].nextOffset = offset + n;
  constexpr std::size_t kBlock = FileOverlay::kBlockSize;
  while (n > 0) {
    const std::uint64_t index = offset / kBlock;
    const std::size_t within = static_cast<std::size_t>(offset % kBlock);
    const std::size_t take = n < kBlock - within ? n : kBlock - within;
    // A write may cover only part of a block, so OverlayBlock supplies the whole one first;
    // otherwise later reads would find wrong bytes around the new ones.
    std::memcpy(OverlayBlock(number, index) + within, in, take);
    in += take;
    offset += take;
    n -= take;
  }
  return true;
}

const char* FileTable::PathOf(int number) const { return IsOpen(number) ? files_[number].path : ""; }

void FileTable::DeleteFile(const char* path) {
  int err = 0;
  if (!CurrentHost().Delete(path, err)) failures_.Fatal("delete", path, err);
}

}  // namespace tarnix::host
