// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

#include "tools/tnx/tool.h"

namespace tnxtool {

// The prefix test keeps a file from being named twice: with file "a.dat", the message "a.dat:
// cannot open: ..." is printed as it stands, while "in use" becomes "a.dat: in use". An empty file
// leaves only the "tnx: " prefix.
void Complain(const std::string& file, const std::string& message) {
  if (file.empty() || message.rfind(file + ":", 0) == 0) {
    std::fprintf(stderr, "tnx: %s\n", message.c_str());
  } else {
    std::fprintf(stderr, "tnx: %s: %s\n", file.c_str(), message.c_str());
  }
}

// The kind is judged by the first byte alone, and the file is opened and closed again here, so a
// caller that wants the contents must open it anew. On kOther the reason is in error, already
// starting with the path.
FileKind KindOf(const std::string& path, std::string& error) {
  // Said as the files' own Open says it, so that every subcommand gives one
  // reason for one file. Opened without waiting, so that a FIFO or a
  // device with no data is told for what it is rather than waited on.
  const int in = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (in < 0) {
    error = path + ": cannot open: " + std::strerror(errno);
    return FileKind::kOther;
  }
  struct stat st = {};
  const bool regular = fstat(in, &st) == 0 && S_ISREG(st.st_mode);
  char first = 0;
  // An empty regular file gives 0 bytes here, so read stays false and the file ends as kOther,
  // whatever first holds.
  const bool read = regular && pread(in, &first, 1, 0) == 1;
  close(in);
  if (!regular) {
    error = path + ": not a regular file";
    return FileKind::kOther;
  }
  if (read && first == '*') return FileKind::kKey;
  if (read && first == 'S') return FileKind::kData;
  error = path + ": not a key file or data file of TARNIX";
  return FileKind::kOther;
}

namespace {

// The reason is said here, so callers just pass the status on. A file that changed while it was
// read is kRefused; other failures to open it are kUsage.
template <typename File>
int ReadOrSay(const std::string& path, File& file) {
  std::string error;
  if (file.Open(path, error)) return kDone;
  Complain(path, error);
  return file.changedWhileRead() ? kRefused : kUsage;
}

// True means the refusal has been said and the caller must stop.
template <typename File>
bool CutShortSaid(const File& file) {
  std::string why;
  if (!tarnix::files::CutShort(file, why)) return false;
  Complain(file.name(), why + "; refused: what it holds now is not all it held");
  return true;
}

}  // namespace

int ReadWhole(const std::string& path, tarnix::files::KeyFile& key) { return ReadOrSay(path, key); }
int ReadWhole(const std::string& path, tarnix::files::DataFile& data) { return ReadOrSay(path, data); }
bool RefusedCutShort(const tarnix::files::KeyFile& key) { return CutShortSaid(key); }
bool RefusedCutShort(const tarnix::files::DataFile& data) { return CutShortSaid(data); }

// Stops at the first path that cannot be held. Holds taken before it stay in held, which belongs
// to the caller, even when this returns false.
bool HoldAlone(const std::vector<std::string>& paths, std::vector<tarnix::files::SoleUse>& held) {
  for (const std::string& path : paths) {
    std::string error;
    tarnix::files::SoleUse hold;
    switch (hold.Take(path, error)) {
      case tarnix::files::SoleUse::Outcome::kHeld:
        held.push_back(std::move(hold));
        break;
      case tarnix::files::SoleUse::Outcome::kInUse:
        Complain(path, "in use by another program; refused: close it there first");
        return false;
      case tarnix::files::SoleUse::Outcome::kUnreadable:
        Complain(path, error);
        return false;
    }
  }
  return true;
}

bool ExistsAlready(const std::string& path) {
  std::error_code ignored;
  // symlink_status looks at the link itself, so a symbolic link whose target is missing counts as
  // existing too.
  if (!std::filesystem::exists(std::filesystem::symlink_status(path, ignored))) return false;
  Complain(path, "exists already; this command only creates new files");
  return true;
}

// The hint is joined straight after "refused", so it must bring its own separator.
bool RecordsCanBeTold(const tarnix::files::DataFile& data, const std::vector<tarnix::files::Problem>& problems,
                      const std::string& hint) {
  const std::uint16_t length = data.header().recordLength;
  if (length < tarnix::limits::kMinRecordLength || length > tarnix::limits::kMaxRecordLength) {
    Complain(data.name(), "the record length " + std::to_string(length) + " is impossible; refused");
    return false;
  }
  // Other kinds of problem do not stop the caller; these two leave open which records are free.
  for (const tarnix::files::Problem& p : problems) {
    if (p.kind == tarnix::files::ProblemKind::kFreeRecordBeyondEnd ||
        p.kind == tarnix::files::ProblemKind::kFreeRecordLoop) {
      Complain(data.name(), p.message + "; the records in use cannot be told; refused" + hint);
      return false;
    }
  }
  return true;
}

bool ParseKeyAt(const std::string& text, KeyAtOption& out) {
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
  char* end = nullptr;
  const unsigned long offset = std::strtoul(text.c_str(), &end, 10);
  // The number must end exactly at the colon: "4:10" gives offset 4 and length 10, while "4x:10"
  // stops at the x and is turned down.
  if (end != text.c_str() + colon) return false;
  const unsigned long length = std::strtoul(text.c_str() + colon + 1, &end, 10);
  if (*end != '\0' || length == 0) return false;
  // out is written only after both numbers have passed, so a failed parse leaves it as it was.
  out.given = true;
  out.offset = offset;
  out.length = length;
  return true;
}

bool KeyAtFits(const tarnix::files::DataFile& data, const KeyAtOption& at, const std::string& text) {
  const std::size_t recordLength = data.header().recordLength;
  // The end may touch the record length: in records of 100 bytes, 90:10 fits and 91:10 does not.
  if (at.offset + at.length <= recordLength) return true;
  Complain(data.name(), "--key-at " + text + " reaches past the record length " + std::to_string(recordLength));
  return false;
}

}  // namespace tnxtool
