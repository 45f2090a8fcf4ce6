// SPDX-License-Identifier: MIT
#include "tools/tnx/progress.h"

#include <unistd.h>

#include <cstdio>

namespace tnxtool {

namespace {

// Redraws a bar on one line of standard error, at most ten times a second and not during the first
// second.
constexpr auto kQuietFor = std::chrono::seconds(1);
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
constexpr int kBarWidth = 40;

}  // namespace

Progress::Progress(std::string what, std::uint64_t total)
    : what_(std::move(what)), total_(total), enabled_(isatty(STDERR_FILENO) == 1 && total > 0),
      start_(std::chrono::steady_clock::now()), last_(start_) {}

Progress::~Progress() {
  // Blanks the name, the bar's 40 columns and 10 more, which cover the brackets, spaces and
  // percentage.
  if (drawn_) std::fprintf(stderr, "\r%*s\r", static_cast<int>(what_.size()) + kBarWidth + 10, "");
}

void Progress::Draw(std::uint64_t done) {
  const auto now = std::chrono::steady_clock::now();
  if (now - start_ < kQuietFor || now - last_ < kRedrawEvery) return;
  last_ = now;
  drawn_ = true;
  // Capped at 1.0 so that `filled` stays within 40 and the padding below does not go negative.
  const double part = done >= total_ ? 1.0 : static_cast<double>(done) / static_cast<double>(total_);
  const int filled = static_cast<int>(part * kBarWidth);
  std::fprintf(stderr, "\r%s [%.*s%*s] %3d%%", what_.c_str(), filled,
               "########################################", kBarWidth - filled, "", static_cast<int>(part * 100));
  std::fflush(stderr);
}

}  // namespace tnxtool
