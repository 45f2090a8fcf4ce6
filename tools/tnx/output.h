// SPDX-License-Identifier: MIT
// Buffered output to standard output or to a file named with -o.
#ifndef TARNIX_TOOLS_TNX_OUTPUT_H
#define TARNIX_TOOLS_TNX_OUTPUT_H

#include <cstdio>
#include <string>

namespace tnxtool {

class Output {
 public:
  Output() = default;
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // Writes to `path`, or to standard output when it is empty. A regular
  // file that exists already is overwritten only when `overwrite` says so.
  // False with the reason in `error` when the file cannot be created or is
  // not to be overwritten.
  bool Open(const std::string& path, bool overwrite, std::string& error);

  // The text written so far that has not yet gone out; append to it.
  std::string& text() { return text_; }
  // Sends the text on once enough has gathered.
  void Flush(bool all = false);
  // Writes out the rest; false when any write failed.
  bool Close(std::string& error);

 private:
  std::FILE* file_ = nullptr;
  bool own_ = false;
  bool failed_ = false;
  std::string path_;
  std::string text_;
};

}  // namespace tnxtool

#endif  // TARNIX_TOOLS_TNX_OUTPUT_H
