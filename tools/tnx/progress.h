// SPDX-License-Identifier: MIT
// A progress bar on standard error for work that runs longer than about a
// second, drawn only when standard error is a terminal.
#ifndef TARNIX_TOOLS_TNX_PROGRESS_H
#define TARNIX_TOOLS_TNX_PROGRESS_H

#include <chrono>
#include <cstdint>
#include <string>

namespace tnxtool {

class Progress {
 public:
  Progress(std::string what, std::uint64_t total);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Notes that `done` of the total are done. Cheap when nothing is drawn.
  void Step(std::uint64_t done) {
    if (enabled_ && (++calls_ & 0x3FF) == 0) Draw(done);
  }

 private:
  void Draw(std::uint64_t done);

  std::string what_;
  std::uint64_t total_;
  bool enabled_;
  bool drawn_ = false;
  std::uint32_t calls_ = 0;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_;
};

}  // namespace tnxtool

#endif  // TARNIX_TOOLS_TNX_PROGRESS_H
