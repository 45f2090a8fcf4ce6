// SPDX-License-Identifier: MIT
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tools/tnx/tool.h"

namespace tnxtool {

void Complain(const std::string& file, const std::string& message) {
  if (file.empty() || message.rfind(file + ":", 0) == 0) {
    std::fprintf(stderr, "tnx: %s\n", message.c_str());
  } else {
    std::fprintf(stderr, "tnx: %s: %s\n", file.c_str(), message.c_str());
  }
}

FileKind KindOf(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot be read";
    return FileKind::kOther;
  }
  const int first = in.get();
  if (first == '*') return FileKind::kKey;
  if (first == 'S') return FileKind::kData;
  error = path + ": not a key file or data file of TARNIX";
  return FileKind::kOther;
}

bool OpenOrComplain(const std::string& path, tarnix::files::KeyFile& key) {
  std::string error;
  if (key.Open(path, error)) return true;
  Complain(path, error);
  return false;
}

bool OpenOrComplain(const std::string& path, tarnix::files::DataFile& data) {
  std::string error;
  if (data.Open(path, error)) return true;
  Complain(path, error);
  return false;
}

bool ExistsAlready(const std::string& path) {
  std::error_code ignored;
  if (!std::filesystem::exists(std::filesystem::symlink_status(path, ignored))) return false;
  Complain(path, "exists already; this command only creates new files");
  return true;
}

bool RecordsCanBeTold(const tarnix::files::DataFile& data, const std::string& hint) {
  const std::uint16_t length = data.header().recordLength;
  if (length < 3 || length > 2048) {
    Complain(data.name(), "the record length " + std::to_string(length) + " is impossible; refused");
    return false;
  }
  for (const tarnix::files::Problem& p : tarnix::files::Check(data)) {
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
  if (end != text.c_str() + colon) return false;
  const unsigned long length = std::strtoul(text.c_str() + colon + 1, &end, 10);
  if (*end != '\0' || length == 0) return false;
  out.given = true;
  out.offset = offset;
  out.length = length;
  return true;
}

}  // namespace tnxtool
