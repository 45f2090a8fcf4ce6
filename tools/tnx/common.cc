// SPDX-License-Identifier: MIT
#include <cstdio>
#include <cstdlib>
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
