// SPDX-License-Identifier: MIT
// Reads the portable text dump (VERSION=3, format=bytevalue): the header
// lines up to HEADER=END, then a line for each key and each value, each
// starting with a space and holding hex, up to DATA=END.
#ifndef TARNIX_TOOLS_TNX_DUMP_READER_H
#define TARNIX_TOOLS_TNX_DUMP_READER_H

#include <cstddef>
#include <functional>
#include <string>

namespace tnxtool {

// Calls `pair` for each key and value of the dump in `text`, in order, with
// the byte offset reached (for progress). Stops when `pair` returns false.
// False with the reason in `error` when the text is not such a dump.
bool ReadDump(const std::string& text,
              const std::function<bool(const std::string& key, const std::string& value, std::size_t at)>& pair,
              std::string& error);

// All of a file, or of standard input when `path` is empty or "-".
bool ReadAllInput(const std::string& path, std::string& out, std::string& error);

}  // namespace tnxtool

#endif  // TARNIX_TOOLS_TNX_DUMP_READER_H
