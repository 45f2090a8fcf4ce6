// SPDX-License-Identifier: MIT
// DEMOTNX's command line: "/K=" followed by a number sets KeyCount, "/1=0"
// and "/2=0" skip test I or test II, and a "?" anywhere (or an argument
// --help or -h) prints the usage text and ends the program. Options may
// stand anywhere, in any case; only the first occurrence of each counts. A
// "/K=" that no number follows prints the usage and ends with exit code 2.
#ifndef TARNIX_DEMO_COMMAND_LINE_H
#define TARNIX_DEMO_COMMAND_LINE_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnix::demo {

// The argument text as the program sees it: leading blanks removed, a to z
// upper-cased.
std::string NormalisedArguments(std::string_view arguments);

// A number read as a numeric-text conversion reads it: leading blanks
// skipped, an optional sign, digits with an optional decimal point and
// exponent, reading stopping at the first character that cannot continue
// the number. Rounded to the nearest integer, a half to the even
// neighbour, and clamped to the 16-bit range. Nothing when the text does
// not begin with a number.
std::optional<std::int16_t> NumberInText(std::string_view text);

// Sets up the program state from the argument text; prints the usage text
// and ends the program when it holds a "?", --help or -h (exit code 0) or
// a "/K=" without a number (exit code 2, with a message).
void ReadCommandLine(std::string_view arguments);

// The usage text, line by line, as written to the console.
void WriteUsage();

}  // namespace tarnix::demo

#endif  // TARNIX_DEMO_COMMAND_LINE_H
