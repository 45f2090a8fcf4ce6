// SPDX-License-Identifier: MIT
// DEMOTNX's command line: options anywhere in any case, first occurrence
// only, the number conversion of "/K=", and the usage text.
#include <string>

#include <gtest/gtest.h>

#include "demo/command_line.h"
#include "demo/demo_state.h"
#include "demo/headless_console.h"

namespace tarnix::demo {
namespace {

TEST(CommandLine, OptionsTable) {
  const struct {
    const char* arguments;
    int keyCount;
    bool one, two;
  } cases[] = {
      {"", 500, true, true},
      {"/k=50", 50, true, true},
      {"/K=  20", 20, true, true},
      {"   /K=12abc", 12, true, true},
      {"/K=.5", 0, true, true},            // a number, though without a digit before the point
      {"--helpme -hx", 500, true, true},   // no word of its own asks for help
      {"/K=20 /K=30", 20, true, true},      // only the first occurrence
      {"/K=12345678", 32767, true, true},   // seven characters: 1234567, clamped
      {"/K=-99999", -32768, true, true},
      {"/K=32767", 32767, true, true},
      {"/K=-5", -5, true, true},
      {"/K=2.5", 2, true, true},            // a half goes to the even neighbour
      {"/K=3.5", 4, true, true},
      {"/K=1E3", 1000, true, true},
      {"/K=7E", 7, true, true},
      {"/1=0", 500, false, true},
      {"/2=0", 500, true, false},
      {"x/2=0y /1=0", 500, false, false},
      {"/1=1 /2=x", 500, true, true},
      {"/1=", 500, true, true},             // at the very end: still enabled
      {"/1=1 /1=0", 500, true, true},       // only the first occurrence
      {"/K=7/1=0/2=0", 7, false, false},
  };
  for (const auto& c : cases) {
    HeadlessConsole con;
    ResetDemoState();
    ReadCommandLine(c.arguments);
    EXPECT_EQ(Demo.KeyCount, c.keyCount) << c.arguments;
    EXPECT_EQ(Demo.RunTestOne, c.one) << c.arguments;
    EXPECT_EQ(Demo.RunTestTwo, c.two) << c.arguments;
    EXPECT_EQ(con.RowText(2), "") << c.arguments;  // no usage text
  }
}

const char* const kUsage[] = {
    "",
    "DEMOTNX - a demonstration of TARNIX 5.0",
    "",
    "        /K=nnnnnnn   number of keys to use in the tests (default=500)",
    "        /1=0         skip test I  (default=don't skip)",
    "        /2=0         skip test II (default=don't skip)",
    "",
};

TEST(CommandLine, QuestionMarkAnywhereOrHelpPrintsTheUsageAndEnds) {
  for (const char* arguments : {"?", "/K=?", "/k=20 /1=0 what?", "--help", "-h", "/K=abc --HELP"}) {
    HeadlessConsole con;
    con.Locate(3, 1);  // the usage starts where the cursor stands
    try {
      ReadCommandLine(arguments);
      ADD_FAILURE() << arguments << ": the program went on";
    } catch (const ProgramEnded& ended) {
      EXPECT_EQ(ended.exitCode, 0);
    }
    for (int i = 0; i < 7; ++i) EXPECT_EQ(con.RowText(3 + i), kUsage[i]) << arguments << " line " << i + 1;
    EXPECT_EQ(con.CursorRow(), 10);
    EXPECT_EQ(con.CursorColumn(), 1);
    EXPECT_EQ(con.ReadCell(4, 1).attr, 0x07);  // the screen layout was not touched
    EXPECT_EQ(con.AbortMessage(), "") << arguments;
  }
}

// A "/K=" that no number follows is a mistake, not a count of 0.
TEST(CommandLine, AKeyCountThatIsNoNumberPrintsTheUsageAndEndsWithTwo) {
  for (const char* arguments : {"/K=", "/K=abc", "/k=  x20", "/K= /1=0", "/1=0 /K=-"}) {
    HeadlessConsole con;
    try {
      ReadCommandLine(arguments);
      ADD_FAILURE() << arguments << ": the program went on";
    } catch (const ProgramEnded& ended) {
      EXPECT_EQ(ended.exitCode, 2) << arguments;
    }
    for (int i = 0; i < 7; ++i) EXPECT_EQ(con.RowText(1 + i), kUsage[i]) << arguments << " line " << i + 1;
    EXPECT_EQ(con.AbortMessage(), "/K= must be followed by a number of keys") << arguments;
  }
}

}  // namespace
}  // namespace tarnix::demo
