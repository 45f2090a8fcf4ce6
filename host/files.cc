// SPDX-License-Identifier: MIT
#include "host/files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/fatal.h"

namespace tarnix::host {

namespace detail {

// Maps file numbers to host handles and turns host failures into fatal errors. A slot is filled
// only after the host has opened the file and is reset when it is closed; in between, transfers
// look up the handle here and successful writes move nextOffset. The Try functions hand a failure
// of the host back to the caller, but a number that is not open is fatal there too.
NumberedFile files[kMaxFileNumber + 1];

// No path is known for such a number, so the message names the number itself, as in "host file 7".
void NotOpen(int number, const char* operation) {
  char name[32];
  std::snprintf(name, sizeof name, "host file %d", number);
  Fatal(operation, name, EBADF);
}

void Failed(const char* operation, int number, int err) { Fatal(operation, files[number].path, err); }

}  // namespace detail

namespace {

using detail::files;
using detail::IsOpen;
using detail::kPathKept;
using detail::NumberedFile;
using detail::OpenSlot;

// strncpy adds no terminator when the path fills the space, so the last byte is set by hand.
void KeepPath(NumberedFile& file, const char* path) {
  std::strncpy(file.path, path, kPathKept - 1);
  file.path[kPathKept - 1] = '\0';
}

// Opens path under number, creating it if `create`; false when it is
// missing and may not be created.
bool OpenNumbered(int number, const char* path, ShareMode mode, bool create) {
  // Tested before the number is used as an index.
  if (number < 1 || number > kMaxFileNumber) Fatal("open", path, EBADF);
  // Reusing an open number would lose its handle, which could then no longer be closed.
  if (files[number].open) Fatal("open", path, EBUSY);
  int err = 0;
  const int handle = create ? CurrentHost().Open(path, mode, err) : CurrentHost().OpenExisting(path, mode, err);
  if (handle < 0) {
    // ENOENT is an answer only when nothing may be created; any other error is fatal on both
    // routes.
    if (!create && err == ENOENT) return false;
    Fatal("open", path, err);
  }
  NumberedFile& file = files[number];
  file.open = true;
  file.handle = handle;
  file.nextOffset = 0;
  KeepPath(file, path);
  return true;
}

}  // namespace

int LowestFreeFile() {
  for (int number = 1; number <= kMaxFileNumber; ++number) {
    if (!files[number].open) return number;
  }
  return 0;
}

// With create set, OpenNumbered returns true or does not return, so its result needs no test.
void OpenFile(int number, const char* path, ShareMode mode) { OpenNumbered(number, path, mode, true); }

bool OpenExistingFile(int number, const char* path, ShareMode mode) {
  return OpenNumbered(number, path, mode, false);
}

bool FileReaches(int number, std::uint64_t end) {
  NumberedFile& file = OpenSlot(number, "length");
  int err = 0;
  const int reaches = CurrentHost().Reaches(file.handle, end, err);
  if (reaches < 0) Fatal("length", file.path, err);
  return reaches == 1;
}

bool TryWriteAt(int number, std::uint64_t offset, const void* buffer, std::size_t n, int& err) {
  NumberedFile& file = OpenSlot(number, "write");
  if (!CurrentHost().WriteAt(file.handle, offset, buffer, n, err)) return false;
  // Moved only on success: 28 bytes written at 100 make it 128, while a failed write leaves it as
  // it was.
  file.nextOffset = offset + n;
  return true;
}

void WriteNext(int number, const void* buffer, std::size_t n) {
  // WriteAt moves nextOffset on, so repeated calls write one block after another.
  WriteAt(number, OpenSlot(number, "write").nextOffset, buffer, n);
}

void WillRead(int number, std::uint64_t offset, std::size_t n) {
  if (IsOpen(number)) CurrentHost().WillRead(files[number].handle, offset, n);
}

std::int64_t FileLength(int number) {
  NumberedFile& file = OpenSlot(number, "length");
  int err = 0;
  const std::int64_t length = CurrentHost().Length(file.handle, err);
  if (length < 0) Fatal("length", file.path, err);
  return length;
}

bool TryCloseFile(int number, int& err) {
  NumberedFile& file = OpenSlot(number, "close");
  // The number is free whatever the close reports, so that a handler that
  // unwinds leaves the layer consistent.
  const int handle = file.handle;
  file = NumberedFile{};
  return CurrentHost().Close(handle, err);
}

void CloseFile(int number) {
  static char path[kPathKept];
  // Copied before the close, because TryCloseFile clears the slot and the path with it.
  std::memcpy(path, OpenSlot(number, "close").path, kPathKept);
  int err = 0;
  if (!TryCloseFile(number, err)) Fatal("close", path, err);
}

void DiscardFile(int number) noexcept {
  // This test keeps TryCloseFile from reporting a number that is not open; a handler's exception
  // would end the program in this noexcept function.
  if (!IsOpen(number)) return;
  int err = 0;
  TryCloseFile(number, err);
}

int HandleOf(int number) { return IsOpen(number) ? files[number].handle : -1; }

const char* PathOf(int number) { return IsOpen(number) ? files[number].path : ""; }

void DeleteFile(const char* path) {
  int err = 0;
  if (!CurrentHost().Delete(path, err)) Fatal("delete", path, err);
}

}  // namespace tarnix::host
