// SPDX-License-Identifier: MIT
// The status table: every code the library can return has a name and a
// meaning, and no other code has either.
#include <cstdint>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "tarnix/status.h"

namespace tarnix {
namespace {

// Sorts each code from -1 to 300 by a fixed list: a listed code must give a name and a text that
// no earlier code gave, and an unlisted one must give the two fallback strings. A second test then
// pins the exact strings of nine codes, since uniqueness alone would not notice two codes with
// their names swapped.
TEST(Status, EveryCodeHasItsOwnNameAndMeaning) {
  // The gaps count too: 209 and 227 are left out, so the loop demands the fallback strings for
  // them. A code newly given a name must be added here, or the loop fails at it.
  const std::set<int> codes = {0,   200, 201, 202, 203, 204, 205, 206, 207, 208, 210, 211, 212, 213, 214, 215,
                               216, 217, 218, 219, 220, 221,
                               222, 223, 224, 225, 226, 228, 229, 230, 231, 232, 233, 234};
  std::set<std::string> names, texts;
  for (int code = -1; code <= 300; ++code) {
    SCOPED_TRACE(code);
    const auto status = static_cast<std::int16_t>(code);
    if (codes.count(code) != 0) {
      EXPECT_STRNE(StatusText(status), "unknown status");
      EXPECT_STRNE(StatusName(status), "Unknown");
      // The second member of insert's result is false when the string is already in the set, so a
      // shared name fails at the higher of its two codes.
      EXPECT_TRUE(names.insert(StatusName(status)).second) << StatusName(status);
      EXPECT_TRUE(texts.insert(StatusText(status)).second) << StatusText(status);
    } else {
      EXPECT_STREQ(StatusText(status), "unknown status");
      EXPECT_STREQ(StatusName(status), "Unknown");
    }
  }
}

TEST(Status, MeaningsMatchTheirCodes) {
  struct Case {
    std::int16_t code;
    const char* name;
    const char* text;
  };
  const Case cases[] = {
      {kOk, "Ok", "success"},
      {kDiskFull, "DiskFull", "not enough free space on the drive"},
      {kBadRecordLength, "BadRecordLength", "record length outside 3 to 2048"},
      {kBadKeyLength, "BadKeyLength", "key length outside 1 to 64"},
      {kFileExists, "FileExists", "the file to create already exists"},
      {kFileMissing, "FileMissing", "the file to open does not exist"},
      {kNotInitialised, "NotInitialised", "the library is not initialised"},
      {kAlreadyInitialised, "AlreadyInitialised", "the library is already initialised"},
      {kNoCurrentRecord, "NoCurrentRecord", "there is no current data record"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(StatusName(c.code), c.name);
    EXPECT_STREQ(StatusText(c.code), c.text);
  }
}

}  // namespace
}  // namespace tarnix
