// SPDX-License-Identifier: MIT
#include "demo/command_line.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "demo/console.h"
#include "demo/demo_state.h"
#include <tarnix/tarnix_version.h>

namespace tarnix::demo {

// Turns the argument text into the settings held in the global Demo, or ends the program after the
// usage text. ReadCommandLine upper-cases a copy of the text first, and the search for "/K=" and
// the help check rely on that because they compare with capitals only. The count goes through
// NumberInText, whose empty result tells a missing number from a count of zero.
std::string NormalisedArguments(std::string_view arguments) {
  std::size_t start = 0;
  while (start < arguments.size() && arguments[start] == ' ') ++start;
  std::string text(arguments.substr(start));
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return text;
}

namespace {
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

std::optional<std::int16_t> NumberInText(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  // Collect the longest prefix that reads as a number.
  std::string number;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) number += text[i++];
  bool digits = false;
  while (i < text.size() && IsDigit(text[i])) {
    number += text[i++];
    digits = true;
  }
  if (i < text.size() && text[i] == '.') {
    number += text[i++];
    while (i < text.size() && IsDigit(text[i])) {
      number += text[i++];
      digits = true;
    }
  }
  // A sign or a point alone is no number: "-" and "." give nothing, while "5." and ".5" pass.
  if (!digits) return std::nullopt;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
    // The exponent is read ahead and joined only once it has a digit, so "5E+" still reads as 5. A
    // D becomes E because strtod does not take D as an exponent mark: "1D2" is 100.
    std::size_t j = i + 1;
    std::string exponent = "E";
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) exponent += text[j++];
    bool expDigits = false;
    while (j < text.size() && IsDigit(text[j])) {
      exponent += text[j++];
      expDigits = true;
    }
    if (expDigits) number += exponent;
  }
  double value = std::strtod(number.c_str(), nullptr);
  // Beyond 16 bits the count is clamped to the nearest end.
  if (!(value > -32768.0)) return std::int16_t{-32768};
  if (!(value < 32767.0)) return std::int16_t{32767};
  // Both ends must be dealt with before this cast, since converting an out-of-range double is
  // undefined; "1E999" has already returned 32767.
  return static_cast<std::int16_t>(std::nearbyint(value));
}

void WriteUsage() {
  Console& c = Con();
  c.WriteLine();
  c.WriteLine("DEMOTNX - a demonstration of TARNIX " TARNIX_VERSION_SHORT);
  c.WriteLine();
  c.WriteLine("\t/K=nnnnnnn   number of keys to use in the tests (default=500)");
  c.WriteLine("\t/1=0         skip test I  (default=don't skip)");
  c.WriteLine("\t/2=0         skip test II (default=don't skip)");
  c.WriteLine();
}

namespace {
// Whether an option "/1=" or "/2=" leaves its test enabled: only a "0" right
// after it disables the test.
bool TestEnabled(const std::string& text, std::string_view option) {
  const std::size_t at = text.find(option);
  if (at == std::string::npos) return true;
  const std::size_t next = at + option.size();
  return next >= text.size() || text[next] != '0';
}

// Whether the (normalised) text holds --help or -h as a word of its own.
bool AsksForHelp(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    // For the last word find gives npos, which min turns into the text's length.
    const std::size_t end = std::min(text.find(' ', at), text.size());
    const std::string_view word = text.substr(at, end - at);
    if (word == "--HELP" || word == "-H") return true;
    at = end + 1;
  }
  return false;
}
}  // namespace

void ReadCommandLine(std::string_view arguments) {
  Demo.KeyCount = 500;
  Demo.RunTestOne = true;
  Demo.RunTestTwo = true;
  const std::string text = NormalisedArguments(arguments);
  const std::size_t k = text.find("/K=");
  std::optional<std::int16_t> count;
  if (k != std::string::npos) {
    // At most seven characters are read: "/K=12345678" is taken as 1234567 and clamped to 32767.
    count = NumberInText(std::string_view(text).substr(k + 3, 7));
    Demo.KeyCount = count.value_or(0);
  }
  Demo.RunTestOne = TestEnabled(text, "/1=");
  Demo.RunTestTwo = TestEnabled(text, "/2=");
  // Tested before the missing number, so "/K=?" ends with code 0 and not 2.
  if (text.find('?') != std::string::npos || AsksForHelp(text)) {
    WriteUsage();
    Con().End(0);
  }
  if (k != std::string::npos && !count) {
    WriteUsage();
    Con().Abort("/K= must be followed by a number of keys", 2);
  }
}

}  // namespace tarnix::demo
