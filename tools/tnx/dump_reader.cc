// SPDX-License-Identifier: MIT
#include "tools/tnx/dump_reader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "tools/tnx/text.h"

namespace tnxtool {

namespace {

// The next line of `text` from `at`, without its line end; moves `at` on.
bool NextLine(const std::string& text, std::size_t& at, std::string_view& line) {
  // After a last line that has no line end, `at` is one past the size, which is why this is not a
  // test for equality.
  if (at >= text.size()) return false;
  std::size_t end = text.find('\n', at);
  if (end == std::string::npos) end = text.size();
  std::size_t stop = end;
  // On an empty line the character before `stop` belongs to the line before, or to nothing at all,
  // so it must not be looked at.
  if (stop > at && text[stop - 1] == '\r') --stop;
  // The view points into `text` and is good only while that string is unchanged.
  line = std::string_view(text).substr(at, stop - at);
  at = end + 1;
  return true;
}

}  // namespace

bool ReadDump(const std::string& text,
              const std::function<bool(const std::string& key, const std::string& value, std::size_t at)>& pair,
              std::string& error) {
  std::size_t at = 0;
  std::size_t lineNumber = 0;
  std::string_view line;
  bool version = false;
  for (;;) {
    if (!NextLine(text, at, line)) {
      error = "the dump ends before HEADER=END";
      return false;
    }
    ++lineNumber;
    if (line == "HEADER=END") break;
    if (line.substr(0, 8) == "VERSION=") {
      if (line != "VERSION=3" && line != "VERSION=2") {
        error = "line " + std::to_string(lineNumber) + ": only dumps of VERSION=2 or 3 are read";
        return false;
      }
      // A VERSION line is required, but a missing format line is accepted, and header lines of
      // other names, such as type=, are passed over.
      version = true;
    } else if (line.substr(0, 7) == "format=" && line != "format=bytevalue") {
      error = "line " + std::to_string(lineNumber) + ": only format=bytevalue dumps are read";
      return false;
    }
  }
  if (!version) {
    error = "the dump's header has no VERSION line";
    return false;
  }
  std::string key;
  std::string value;
  for (;;) {
    if (!NextLine(text, at, line)) {
      error = "the dump ends before DATA=END";
      return false;
    }
    ++lineNumber;
    // Whatever follows DATA=END is not looked at.
    if (line == "DATA=END") return true;
    std::string_view valueLine;
    const bool paired = NextLine(text, at, valueLine);
    // The tests for empty lines come first, since the later ones read the first character and skip
    // it. The error names the key line even when the value line is at fault, as the count moves
    // past the value line only afterwards.
    if (!paired || line.empty() || line[0] != ' ' || valueLine.empty() || valueLine[0] != ' ' ||
        !DecodeHex(line.data() + 1, line.size() - 1, key) ||
        !DecodeHex(valueLine.data() + 1, valueLine.size() - 1, value)) {
      error = "line " + std::to_string(lineNumber) + ": not a key line and a value line of hex, each after a space";
      return false;
    }
    ++lineNumber;
    // A stop asked for by the callback is not an error of the dump, so the result is true and the
    // caller must remember its own reason for stopping.
    if (!pair(key, value, at)) return true;
  }
}

bool ReadAllInput(const std::string& path, std::string& out, std::string& error) {
  const bool standard = path.empty() || path == "-";
  std::FILE* in = standard ? stdin : std::fopen(path.c_str(), "rb");
  if (in == nullptr) {
    error = path + ": cannot be read: " + std::strerror(errno);
    return false;
  }
  char buffer[1 << 16];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) out.append(buffer, n);
  // A read of 0 bytes means either the end or an error, and only ferror tells which. It has to be
  // asked before the stream is closed.
  const bool failed = std::ferror(in) != 0;
  if (!standard) std::fclose(in);
  if (failed) error = (standard ? std::string("standard input") : path) + ": read failed";
  return !failed;
}

}  // namespace tnxtool
