// SPDX-License-Identifier: MIT
// DEMOTNX's pseudo-random generator: a 64-bit linear congruential generator
// seeded once with a fixed value, so every run on every compiler and machine
// draws the same keys. Values are fractions k / 2^24 in [0, 1), kept as the
// integer k so that scaling them is exact integer arithmetic.
#ifndef TARNIX_DEMO_RANDOM_H
#define TARNIX_DEMO_RANDOM_H

#include <cstdint>
#include <string>

namespace tarnix::demo {

inline constexpr std::uint64_t kRandomSeed = 0x5441524E49583530ULL;  // "TARNIX50"

// The next value r = k / 2^24, returned as k (0 to 2^24 - 1).
std::uint32_t NextRandom();
// Back to the start seed (program start).
void ResetRandom();

// A capital letter: the nearest integer to r * 25 + 65 (a half to the even
// neighbour), so A and Z are half as likely as the others.
char RandomLetter();
// The whole part of r * span, plus base, written as digits without blanks.
std::string RandomNumber(std::uint32_t span, std::uint32_t base);

}  // namespace tarnix::demo

#endif  // TARNIX_DEMO_RANDOM_H
