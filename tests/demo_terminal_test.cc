// DEMOTNX in a real terminal: tmux runs the built program in an 80-by-25
// pane, the test types at it and reads the pane back.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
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

class TerminalTest : public InTempDir {
 protected:
  TerminalTest() : socket_("demotnx-test-" + std::to_string(getpid())) {}
  ~TerminalTest() override { Tmux("kill-server >/dev/null 2>&1"); }

  std::string Tmux(const std::string& args) { return Shell("tmux -L " + socket_ + " -f /dev/null " + args); }
  // The pane with its history, where the program's last screen goes.
  std::string Pane() { return Tmux("capture-pane -p -S -100 -t demo 2>/dev/null"); }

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
};

TEST_F(TerminalTest, ShortRunInAnEightyByTwentyFivePane) {
  if (Shell("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
  const std::string binary = std::string(TARNIX_BINARY_DIR) + "/demo/demotnx";
  ASSERT_EQ(access(binary.c_str(), X_OK), 0) << binary;

  // The pane stays after the program ends, showing its exit code.
  const std::string program = "LANG=C.UTF-8 " + binary + " /K=20; echo DEMOTNX-EXIT=$?; sleep 600";
  Tmux("new-session -d -x 80 -y 25 -s demo -c " + dir_.path() + " \"" + program + "\"");

  ASSERT_TRUE(WaitFor("Press <Enter> to begin", 30)) << Pane();
  std::string pane = Pane();
  EXPECT_NE(pane.find("TARNIX 5.00 DEMO"), std::string::npos) << pane;
  EXPECT_NE(pane.find("C: has"), std::string::npos) << pane;
  EXPECT_NE(pane.find("──────────────────"), std::string::npos) << pane;

  Tmux("send-keys -t demo Enter");
  ASSERT_TRUE(WaitFor("Table of Contents")) << Pane();
  EXPECT_NE(Pane().find("A FILE ACCESS METHOD FOR QB/PDS PROGRAMMERS"), std::string::npos);
  Tmux("send-keys -t demo 5");
  ASSERT_TRUE(WaitFor("Pg 5/9")) << Pane();
  pane = Pane();
  EXPECT_NE(pane.find("Adding to Key and Data Files"), std::string::npos) << pane;
  EXPECT_NE(pane.find("status = AddKeyRecord(kfile,dfile,Qkey$,Qrec$)"), std::string::npos) << pane;
  Tmux("send-keys -t demo Up");
  ASSERT_TRUE(WaitFor("Pg 4/9")) << Pane();

  Tmux("send-keys -t demo b");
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

}  // namespace
