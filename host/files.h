// SPDX-License-Identifier: MIT
// The numbered-file layer: open files are known by host file numbers 1 to
// 255, the lowest free number first, as DOS's BASIC file numbers were. Each
// running library has its own table of numbers (FileTable), and reports its
// failures through its own FailureReport. Every operation acts through the
// current Host (host/host.h); a failure of open, read, write or close is
// fatal (host/fatal.h) and names the file's path.
#ifndef TARNIX_HOST_FILES_H
#define TARNIX_HOST_FILES_H

#include <cstddef>
#include <cstdint>

#include "host/fatal.h"
#include "host/host.h"
#include "host/mapped_files.h"
#include "host/overlay.h"

namespace tarnix::host {

inline constexpr int kMaxFileNumber = 255;

// What the layer keeps for a number. Paths are kept for messages only; a
// longer one is cut.
inline constexpr std::size_t kPathKept = 256;
struct NumberedFile {
  bool open = false;
  int handle = -1;
  std::uint64_t nextOffset = 0;  // where WriteNext writes
  char path[kPathKept] = {};
};

class FileTable {
 public:
  explicit FileTable(FailureReport& failures) : failures_(failures) {}
  FileTable(const FileTable&) = delete;
  FileTable& operator=(const FileTable&) = delete;

  FailureReport& Failures() const { return failures_; }

  // The lowest free host file number, or 0 when all 255 are in use.
  int LowestFreeFile() const;

  // Opens path for untranslated reading and writing under a free number,
  // creating a missing file empty. Fatal on failure.
  void OpenFile(int number, const char* path, ShareMode mode);

  // Opens an existing file under a free number, as OpenFile does, but never
  // creates one: false when the file is missing (a dangling symbolic link
  // included). Fatal on any other failure.
  bool OpenExistingFile(int number, const char* path, ShareMode mode);

  // Reads n bytes at offset into buffer. Bytes past the end of the file come
  // back as zero bytes, never as stale buffer contents.
  void ReadAt(int number, std::uint64_t offset, void* buffer, std::size_t n) {
    if (overlay_ != nullptr) [[unlikely]] {
      if (OverlaidRead(number, offset, buffer, n)) return;
    }
    NumberedFile& file = OpenSlot(number, "read");
    int err = 0;
    if (!CurrentHost().ReadAt(file.handle, offset, buffer, n, err)) [[unlikely]] Failed("read", number, err);
  }

  // Reads n bytes at offset when the file holds all of them now (true);
  // false, with nothing read, when the range reaches past the file's end.
  bool ReadWithin(int number, std::uint64_t offset, void* buffer, std::size_t n) {
    if (overlay_ != nullptr) [[unlikely]] {
      if (const FileOverlay* holder = HolderOf(number)) {
        if (offset + n > holder->Length(number)) return false;
        return OverlaidRead(number, offset, buffer, n);
      }
    }
    NumberedFile& file = OpenSlot(number, "read");
    int err = 0;
    const int within = CurrentHost().ReadWithin(file.handle, offset, buffer, n, err);
    if (within < 0) [[unlikely]] Failed("read", number, err);
    return within == 1;
  }

  // Whether the file is at least `end` bytes long now.
  bool FileReaches(int number, std::uint64_t end);

  // Writes n bytes at offset; later reads see them.
  void WriteAt(int number, std::uint64_t offset, const void* buffer, std::size_t n) {
    if (overlay_ != nullptr) [[unlikely]] {
      if (OverlaidWrite(number, offset, buffer, n)) return;
    }
    NumberedFile& file = OpenSlot(number, "write");
    int err = 0;
    if (!CurrentHost().WriteAt(file.handle, offset, buffer, n, err)) [[unlikely]] Failed("write", number, err);
    file.nextOffset = offset + n;
  }

  // WriteAt of n bytes that lie inside the known length of the open
  // number's file, mapped at `base` (host::BeforeChange found them there),
  // while the default host is in use and no overlay is set: the copy into
  // the mapping that the host's write would make, inline.
  void WriteInside(int number, std::uint8_t* base, std::uint64_t offset, const void* buffer, std::size_t n) {
    NumberedFile& file = files_[number];
    int err = 0;
    if (!WriteFileInside(file.handle, base, offset, buffer, n, err)) [[unlikely]] Failed("write", number, err);
    file.nextOffset = offset + n;
  }

  // WriteAt and CloseFile that hand a failure back (false, and the system's
  // error number in err) instead of making it fatal, for a caller that has
  // to undo its work before it reports the failure. The number is free after
  // TryCloseFile whatever it returns.
  bool TryWriteAt(int number, std::uint64_t offset, const void* buffer, std::size_t n, int& err);
  bool TryCloseFile(int number, int& err);

  // Writes n bytes at the current offset: right after the previous write
  // (or at 0 after opening).
  void WriteNext(int number, const void* buffer, std::size_t n);

  // Length of the file in bytes.
  std::int64_t FileLength(int number);

  // A hint that n bytes at offset will be read soon (Host::WillRead); a number
  // that is not open is ignored.
  void WillRead(int number, std::uint64_t offset, std::size_t n);

  // Closes the file; the number is free again.
  void CloseFile(int number);

  // Closes the file without reporting a failure, for the way out of a call
  // that a fatal handler's exception is leaving. Does nothing for a number
  // that is not open.
  void DiscardFile(int number) noexcept;

  // The operating-system handle of an open number, or -1 if none is open.
  // Inline: every write a changing call makes asks for it.
  int HandleOf(int number) const { return IsOpen(number) ? files_[number].handle : -1; }

  // The path a number was opened with (for messages), or "" if none.
  const char* PathOf(int number) const;

  // Deletes a file (a missing one counts as deleted). Fatal on failure.
  void DeleteFile(const char* path);

  // While a transaction runs: the overlay whose numbers' reads and writes
  // go to it (host/overlay.h), with the overlays below it that reads look
  // in too (commits not yet in their files); while only those are left,
  // the lowest of them, which takes no writes; nullptr, the rest of the
  // time, sends every transfer to its file. Every read, write and length
  // asked for here, and so every one of the library's, looks at it: one
  // test while none is set.
  void SetOverlay(FileOverlay* overlay) { overlay_ = overlay; }
  bool Overlaid() const { return overlay_ != nullptr; }
  // Takes an open number into the overlay set, with its file's length now.
  // `unchanged`: no other program changed the file since this one last
  // looked (its change counter says so), and the host may tell the length
  // from its own bookkeeping (Host::KnownLength) instead of asking the
  // system.
  void HoldInOverlay(int number, bool unchanged);

 private:
  bool IsOpen(int number) const { return number >= 1 && number <= kMaxFileNumber && files_[number].open; }

  // A number that is not open is a fault of the caller and as fatal as a
  // failing read or write on it; a failed transfer is fatal and names the
  // file. Both out of line, so that the reads and writes, made for every
  // node and record, stay small.
  [[noreturn]] __attribute__((noinline, cold)) void NotOpen(int number, const char* operation);
  [[noreturn]] __attribute__((noinline, cold)) void Failed(const char* operation, int number, int err);

  NumberedFile& OpenSlot(int number, const char* operation) {
    if (!IsOpen(number)) [[unlikely]] NotOpen(number, operation);
    return files_[number];
  }

  bool OpenNumbered(int number, const char* path, ShareMode mode, bool create);

  // The uppermost overlay that holds the number, or nullptr.
  const FileOverlay* HolderOf(int number) const {
    for (const FileOverlay* o = overlay_; o != nullptr; o = o->Below()) {
      if (o->Holds(number)) return o;
    }
    return nullptr;
  }
  // Reads n bytes of a number at offset as the overlays from `from` down
  // have them, the file's below them (zeros past `fileLength`).
  void ReadLayers(const FileOverlay* from, int number, std::uint64_t offset, std::uint8_t* out, std::size_t n,
                  std::uint64_t fileLength);
  // The same block by block, each from `find(index)` when it gives one.
  template <typename FindBlock>
  void ReadBlocks(int number, std::uint64_t offset, std::uint8_t* out, std::size_t n, std::uint64_t fileLength,
                  FindBlock find);

  // The transfers of a number the overlay holds; false when it holds none
  // (the transfer then goes to the file).
  __attribute__((noinline)) bool OverlaidRead(int number, std::uint64_t offset, void* buffer, std::size_t n);
  __attribute__((noinline)) bool OverlaidWrite(int number, std::uint64_t offset, const void* buffer, std::size_t n);
  // The block of a held number at `index`, read from the file when the
  // overlay has none yet.
  std::uint8_t* OverlayBlock(int number, std::uint64_t index);

  FailureReport& failures_;
  // Index 0 is never used: host file numbers start at 1.
  NumberedFile files_[kMaxFileNumber + 1];
  char closingPath_[kPathKept] = {};   // the path of a file being closed, for its failure's report
  FileOverlay* overlay_ = nullptr;
};

}  // namespace tarnix::host

#endif  // TARNIX_HOST_FILES_H
