// SPDX-License-Identifier: MIT
// Whole files for the tools: a read-only mapping of an existing file, and
// new files written whole and made durable before they are renamed into
// place. These work on Linux paths as given, outside the numbered-file
// layer and its drives, and never create or change a file they only read.
#ifndef TARNIX_HOST_PLAIN_FILE_H
#define TARNIX_HOST_PLAIN_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace tarnix::host {

// A file mapped read-only, whole. Move-only.
class MappedFile {
 public:
  MappedFile() = default;
  ~MappedFile();
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // Opens and maps `path` for reading. False with the system's reason in
  // `error` when it cannot be opened, is not a regular file or cannot be
  // mapped.
  bool Open(const std::string& path, std::string& error);

  const std::uint8_t* data() const { return data_; }
  std::uint64_t size() const { return size_; }

 private:
  void Release();

  const std::uint8_t* data_ = nullptr;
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
