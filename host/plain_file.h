// SPDX-License-Identifier: MIT
// Whole files for the tools: an existing file read whole, and
// new files written whole and made durable before they are renamed into
// place. These work on Linux paths as given, outside the numbered-file
// layer and its drives, and never create or change a file they only read.
#ifndef TARNIX_HOST_PLAIN_FILE_H
#define TARNIX_HOST_PLAIN_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <memory>

namespace tarnix::host {

// A file read whole into memory with pread, never mapped: another program
// that cuts the file short while it is read makes the read fail, where a
// mapping would fault.
class WholeFile {
 public:
  enum class Outcome {
    kRead,        // every byte, and the length stayed as it was
    kUnreadable,  // cannot be opened, is not a regular file, or a read failed
    kCutShort,    // shorter at the end of the read than at its start
    kGrown,       // longer at the end of the read than at its start
  };

  // Reads `path` whole. Anything but kRead comes with the reason, naming
  // the path, in `error`, and leaves no bytes.
  Outcome Read(const std::string& path, std::string& error);

  const std::uint8_t* data() const { return bytes_.get(); }
  std::uint64_t size() const { return size_; }

 private:
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::uint64_t size_ = 0;
};

// Whether a directory entry exists at `path`.
bool PathPresent(const std::string& path);

// Creates `path`, which must not exist, with the given bytes and makes them
// durable. The file's permission bits are `mode` (less the umask when it is
// the default). False with the reason in `error` (a file left half-written
// is removed).
inline constexpr unsigned kNewFileMode = 0666;
bool WriteNewFile(const std::string& path, const std::uint8_t* bytes, std::size_t n, std::string& error,
                  unsigned mode = kNewFileMode);

// The permission bits of an existing file, or kNewFileMode when it has none.
unsigned ModeOf(const std::string& path);

// Copies `from` to `to`, which must not exist, durably and with the same
// permission bits.
bool CopyToNewFile(const std::string& from, const std::string& to, std::string& error);

// Removes a file; a missing one is no fault.
void RemoveFile(const std::string& path);

// Renames `from` over `to` and makes the rename durable.
bool ReplaceFile(const std::string& from, const std::string& to, std::string& error);

}  // namespace tarnix::host

#endif  // TARNIX_HOST_PLAIN_FILE_H
