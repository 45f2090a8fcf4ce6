// SPDX-License-Identifier: MIT
#include "demo/random.h"

namespace tarnix::demo {

namespace {
// Draws random letters and numbers from one shared state, so the order of calls decides the keys
// and ResetRandom replays the same sequence.
std::uint64_t state = kRandomSeed;
constexpr int kFractionBits = 24;
constexpr std::uint64_t kFractionMask = (1u << kFractionBits) - 1;
}  // namespace

std::uint32_t NextRandom() {
  state = state * 6364136223846793005ULL + 1442695040888963407ULL;
  return static_cast<std::uint32_t>(state >> (64 - kFractionBits));
}

void ResetRandom() { state = kRandomSeed; }

char RandomLetter() {
  const std::uint64_t scaled = std::uint64_t{NextRandom()} * 25;
  std::uint64_t whole = scaled >> kFractionBits;
  const std::uint64_t part = scaled & kFractionMask;
  const std::uint64_t half = std::uint64_t{1} << (kFractionBits - 1);
  // For k = 2^23 the scaled value is 12.5 in units of 2^24; the tie keeps the even 12, which gives
  // 'M'.
  if (part > half || (part == half && (whole & 1) != 0)) ++whole;
  return static_cast<char>('A' + whole);
}

std::string RandomNumber(std::uint32_t span, std::uint32_t base) {
  const std::uint64_t whole = (std::uint64_t{NextRandom()} * span) >> kFractionBits;
  return std::to_string(whole + base);
}

}  // namespace tarnix::demo
