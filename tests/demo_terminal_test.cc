// SPDX-License-Identifier: MIT
// DEMOTNX in a real terminal: tmux runs the built program in an 80-by-25
// pane, the test types at it and reads the pane back. Also the terminals it
// cannot use, a locale without the screen's glyphs, and the signals that
// end it.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace {

using tarnix::testing::InTempDir;

// Runs a shell command and returns what it wrote.
std::string Shell(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

std::string FileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class TerminalTest : public InTempDir {
 protected:
  // The tmux server's socket lies in the test's own directory, so that no
  // test meets another's server, not even one left by a killed run whose
  // process number has come round again.
  TerminalTest() : socket_(dir_.path() + "/tmux.socket"), binary_(std::string(TARNIX_BINARY_DIR) + "/demo/demotnx") {}
  ~TerminalTest() override { Tmux("kill-server >/dev/null 2>&1"); }

  void SetUp() override {
    if (Shell("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_EQ(access(binary_.c_str(), X_OK), 0) << binary_;
  }

  std::string Tmux(const std::string& args) { return Shell("tmux -S " + socket_ + " -f /dev/null " + args); }
  // Runs a shell command line in the 80-by-25 pane of a new session in the
  // test's directory, which Pane and Keys then act on. The pane stays after
  // the program ends, showing its exit code as DEMOTNX-EXIT=n; the sessions
  // stay until the test ends (the server would end with its last one, and
  // a new one could not be started on its socket while it goes).
  void Run(const std::string& command) {
    session_ = "demo" + std::to_string(++runs_);
    const std::string script = "run" + std::to_string(runs_) + ".sh";
    std::ofstream(dir_.path() + "/" + script) << command << "\necho DEMOTNX-EXIT=$?\nsleep 600\n";
    Tmux("new-session -d -x 80 -y 25 -s " + session_ + " -c " + dir_.path() + " 'sh ./" + script + "'");
  }
  void Keys(const std::string& keys) { Tmux("send-keys -t " + session_ + " " + keys); }
  // The pane with its history, where the program's last screen goes;
  // with `escapes`, the attributes and character set switches too.
  std::string Pane(bool escapes = false) {
    return Tmux(std::string("capture-pane -p ") + (escapes ? "-e " : "") + "-S -100 -t " + session_ +
                " 2>/dev/null");
  }

  // Polls the pane until it holds `text`; false after the timeout.
  bool WaitFor(const std::string& text, int seconds = 60) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
      if (Pane().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  std::string socket_;
  std::string binary_;
  std::string session_;
  int runs_ = 0;
};

TEST_F(TerminalTest, ShortRunInAnEightyByTwentyFivePane) {
  Run("LC_ALL=C.UTF-8 " + binary_ + " /K=20");

  ASSERT_TRUE(WaitFor("Press <Enter> to begin", 30)) << Pane();
  std::string pane = Pane();
  EXPECT_NE(pane.find("TARNIX 5.00 DEMO"), std::string::npos) << pane;
  EXPECT_NE(pane.find("C: has"), std::string::npos) << pane;
  EXPECT_NE(pane.find("──────────────────"), std::string::npos) << pane;

  Keys("Enter");
  ASSERT_TRUE(WaitFor("Table of Contents")) << Pane();
  EXPECT_NE(Pane().find("A FILE ACCESS METHOD FOR QB/PDS PROGRAMMERS"), std::string::npos);
  Keys("5");
  ASSERT_TRUE(WaitFor("Pg 5/9")) << Pane();
  pane = Pane();
  EXPECT_NE(pane.find("Adding to Key and Data Files"), std::string::npos) << pane;
  EXPECT_NE(pane.find("status = AddKeyRecord(kfile,dfile,Qkey$,Qrec$)"), std::string::npos) << pane;
  Keys("Up");
  ASSERT_TRUE(WaitFor("Pg 4/9")) << Pane();

  Keys("b");
  ASSERT_TRUE(WaitFor("Storing 20 rnd 9-byte keys to \"KEYONE.I\"")) << Pane();
  pane = Pane();
  EXPECT_NE(pane.find("√ About TARNIX"), std::string::npos) << pane;
  EXPECT_NE(pane.find("►3. Store/Read"), std::string::npos) << pane;
  ASSERT_TRUE(WaitFor("DEMOTNX-EXIT=0", 120)) << Pane();

  // The last screen stays readable after the program has given the terminal
  // back: every step done, the files' names over the lists.
  pane = Pane();
  EXPECT_NE(pane.find("√9. Close"), std::string::npos) << pane;
  EXPECT_NE(pane.find("File: KEYONE.II"), std::string::npos) << pane;
  EXPECT_NE(pane.find("Closing \"DATA.II\""), std::string::npos) << pane;
  for (const char* name : {"KEYONE.I", "KEYONE.II", "KEYTWO.II", "DATA.II"}) {
    EXPECT_EQ(access(name, F_OK), 0) << name;
  }
}

// In the C locale no glyph beyond ASCII can be written: rules and frames
// come from the terminal's line-drawing set, the step marks are ASCII, and
// the last screen is printed in ASCII.
TEST_F(TerminalTest, WithoutTheGlyphsInTheLocaleEveryScreenStaysReadable) {
  Run("LC_ALL=C " + binary_ + " /K=20 /2=0");
  ASSERT_TRUE(WaitFor("Press <Enter> to begin", 30)) << Pane();
  // A rule of 18 and the frame's vertical line, each switched to the
  // line-drawing set (shift out, the VT100 letters, shift in).
  const std::string drawn = Pane(true);
  EXPECT_NE(drawn.find("\x0eqqqqqqqqqqqqqqqqqq"), std::string::npos) << drawn;
  EXPECT_NE(drawn.find("\x0ex"), std::string::npos) << drawn;

  Keys("Enter");
  ASSERT_TRUE(WaitFor("Table of Contents")) << Pane();
  Keys("b");
  ASSERT_TRUE(WaitFor(">3. Store/Read")) << Pane();
  EXPECT_NE(Pane().find("* About TARNIX"), std::string::npos) << Pane();
  ASSERT_TRUE(WaitFor("DEMOTNX-EXIT=0", 120)) << Pane();

  const std::string pane = Pane();
  EXPECT_NE(pane.find("*5. Close"), std::string::npos) << pane;
  EXPECT_NE(pane.find(" ------------------  ----------------- | -----------------"), std::string::npos) << pane;
  for (unsigned char byte : pane) ASSERT_LT(byte, 0x80) << pane;
}

// Standard input or output that is no terminal, or a terminal that cannot
// place the cursor: one line on standard error, exit code 2, nothing drawn
// and no file touched.
TEST_F(TerminalTest, WithoutAUsableTerminalOneLineAndExitCodeTwo) {
  struct Case {
    const char* name;
    std::string command;
    const char* reason;
  };
  const Case cases[] = {
      {"input", binary_ + " </dev/null", "standard input is not a terminal"},
      {"output", binary_ + " >out.txt", "standard output is not a terminal"},
      {"dumb", "env TERM=dumb " + binary_, "the terminal type \"dumb\" cannot place the cursor"},
      {"unknown", "env TERM=no-such-terminal " + binary_, "the terminal type \"no-such-terminal\" is not known"},
      {"unset", "env -u TERM " + binary_, "TERM is not set"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The program is stopped after 10 seconds, should it wait instead.
    Run("timeout --foreground 10 " + c.command + " 2>err.txt");
    ASSERT_TRUE(WaitFor("DEMOTNX-EXIT=", 20)) << Pane();
    EXPECT_NE(Pane().find("DEMOTNX-EXIT=2"), std::string::npos) << Pane();
    const std::string err = FileText("err.txt");
    EXPECT_EQ(err.rfind(std::string("DEMOTNX: ") + c.reason, 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(FileText("out.txt"), "");
    EXPECT_NE(access("KEYONE.I", F_OK), 0);
  }
}

// A key typed while the start screen draws and pauses, before the prompt
// shows, answers the prompt.
TEST_F(TerminalTest, AKeyTypedWhileTheStartScreenDrawsIsKept) {
  Run("LC_ALL=C.UTF-8 " + binary_ + " /K=20");
  ASSERT_TRUE(WaitFor("TARNIX 5.00 DEMO", 30)) << Pane();
  Keys("Enter");
  // The screen pauses two seconds before the prompt: the key came first.
  ASSERT_EQ(Pane().find("Press <Enter> to begin"), std::string::npos) << Pane();
  ASSERT_TRUE(WaitFor("Table of Contents", 20)) << Pane();
  Keys("Escape");
  ASSERT_TRUE(WaitFor("DEMOTNX-EXIT=0", 20)) << Pane();
}

// What the program says about its command line needs no terminal: --help
// prints the usage and exits 0, a key count that is no number prints it
// with a line on standard error and exits 2.
class DemoCommandLine : public InTempDir {};

TEST_F(DemoCommandLine, HelpAndAKeyCountThatIsNoNumber) {
  const std::string binary = std::string(TARNIX_BINARY_DIR) + "/demo/demotnx";
  struct Case {
    const char* arguments;
    int exitCode;
    const char* error;
  };
  const std::string refused = "DEMOTNX: /K= must be followed by a number of keys\n";
  for (const Case& c : {Case{"--help", 0, ""}, Case{"-h", 0, ""}, Case{"/K=abc", 2, refused.c_str()}}) {
    SCOPED_TRACE(c.arguments);
    const std::string out = Shell(binary + " " + c.arguments + " </dev/null 2>err.txt; echo EXIT=$?");
    EXPECT_NE(out.find("DEMOTNX - a demonstration of TARNIX 5.0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("/K=nnnnnnn   number of keys"), std::string::npos) << out;
    EXPECT_NE(out.find("EXIT=" + std::to_string(c.exitCode)), std::string::npos) << out;
    EXPECT_EQ(FileText("err.txt"), c.error);
  }
}

// SIGTERM ends the program with 143 and Ctrl-C with 130, the terminal given
// back with the last screen printed.
TEST_F(TerminalTest, SignalsEndTheProgramWithTheirExitCodes) {
  struct Case {
    const char* how;
    int exitCode;
  };
  for (const Case& c : {Case{"TERM", 143}, Case{"C-c", 130}}) {
    SCOPED_TRACE(c.how);
    // Ctrl-C reaches the pane's shell too, which is to go on and report.
    Run("trap : INT; sh -c 'echo $$ >pid.txt; exec " + binary_ + "'");
    ASSERT_TRUE(WaitFor("Press <Enter> to begin", 30)) << Pane();
    if (std::string(c.how) == "C-c") {
      Keys("C-c");
    } else {
      ASSERT_EQ(kill(std::stoi(FileText("pid.txt")), SIGTERM), 0);
    }
    ASSERT_TRUE(WaitFor("DEMOTNX-EXIT=", 20)) << Pane();
    const std::string pane = Pane();
    EXPECT_NE(pane.find("DEMOTNX-EXIT=" + std::to_string(c.exitCode)), std::string::npos) << pane;
    EXPECT_NE(pane.find("TARNIX 5.00 DEMO"), std::string::npos) << pane;
  }
}

}  // namespace
