// SPDX-License-Identifier: MIT
// A second program for the sharing tests: a forked child process that
// talks with the test through two pipes. The child runs a function that
// reads commands and answers with statuses; it never uses the test
// framework, and it ends with _exit so that nothing of the parent's
// teardown runs twice. Fork before the parent starts the library (or let
// the child start its own: the child gets a copy of the parent's memory).
#ifndef TARNIX_TESTS_SHARING_PEER_H
#define TARNIX_TESTS_SHARING_PEER_H

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tarnix::testing {

// One end of the conversation: whole 32-bit messages over a pipe pair.
class Channel {
 public:
  Channel(int in, int out) : in_(in), out_(out) {}
  void Send(std::int32_t value) const {
    const char* p = reinterpret_cast<const char*>(&value);
    std::size_t done = 0;
    while (done < sizeof value) {
      const ssize_t n = write(out_, p + done, sizeof value - done);
      if (n <= 0) _exit(90);
      done += static_cast<std::size_t>(n);
    }
  }
  // Blocks for the next message; -999 when the other side has gone.
  std::int32_t Receive() const {
    std::int32_t value = 0;
    char* p = reinterpret_cast<char*>(&value);
    std::size_t done = 0;
    while (done < sizeof value) {
      const ssize_t n = read(in_, p + done, sizeof value - done);
      if (n <= 0) return -999;
      done += static_cast<std::size_t>(n);
    }
    return value;
  }
  void SendString(const std::string& s) const {
    Send(static_cast<std::int32_t>(s.size()));
    for (char c : s) Send(static_cast<unsigned char>(c));
  }
  std::string ReceiveString() const {
    const std::int32_t n = Receive();
    std::string s;
    for (std::int32_t i = 0; i < n; ++i) s += static_cast<char>(Receive());
    return s;
  }

 private:
  int in_, out_;
};

class Peer {
 public:
  // Forks; the child runs body(channel) and ends with its return value as
  // the exit status.
  explicit Peer(const std::function<int(const Channel&)>& body) {
    int down[2], up[2];
    if (pipe(down) != 0 || pipe(up) != 0) _exit(91);
    pid_ = fork();
    if (pid_ == 0) {
      close(down[1]);
      close(up[0]);
      const int code = body(Channel(down[0], up[1]));
      _exit(code);
    }
    close(down[0]);
    close(up[1]);
    toChild_ = down[1];
    fromChild_ = up[0];
  }
  ~Peer() {
    if (pid_ > 0) Wait();
  }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  Channel channel() const { return Channel(fromChild_, toChild_); }
  void Send(std::int32_t v) const { channel().Send(v); }
  std::int32_t Receive() const { return channel().Receive(); }
  // Sends a command (and its argument) and waits for the answer.
  std::int32_t Ask(std::int32_t command) const {
    Send(command);
    return Receive();
  }
  std::int32_t Ask(std::int32_t command, std::int32_t argument) const {
    Send(command);
    Send(argument);
    return Receive();
  }

  // Closes the pipes and waits; the child's exit status, or -1 if it did
  // not exit normally.
  int Wait() {
    if (pid_ <= 0) return exit_;
    close(toChild_);
    close(fromChild_);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
    exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return exit_;
  }

 private:
  pid_t pid_ = 0;
  int toChild_ = -1, fromChild_ = -1;
  int exit_ = -1;
};


// What programs run together reported at their end: the keys each said it
// holds, and the sums of the two counts each sent after them; `failure`
// names a program that ended early or with a status other than 0.
struct ProgramsReport {
  std::set<std::string> keys;
  int first = 0, second = 0;
  std::string failure;
};

// Starts `count` programs, program p running run(p, channel) in a child of
// its own, lets them begin together (each first waits for one message),
// and collects from each in turn a count of keys, the keys, and two counts.
inline ProgramsReport RunPrograms(int count, int (*run)(int program, const Channel& ch)) {
  std::vector<std::unique_ptr<Peer>> programs;
  for (int p = 0; p < count; ++p) {
    programs.push_back(std::make_unique<Peer>([p, run](const Channel& ch) { return run(p, ch); }));
  }
  for (auto& program : programs) program->Send(1);
  ProgramsReport report;
  for (int p = 0; p < count; ++p) {
    const Channel ch = programs[p]->channel();
    const std::int32_t n = ch.Receive();
    if (n < 0) {
      report.failure += "program " + std::to_string(p) + " ended early with status " +
                        std::to_string(programs[p]->Wait()) + "\n";
      continue;
    }
    for (std::int32_t i = 0; i < n; ++i) report.keys.insert(ch.ReceiveString());
    report.first += ch.Receive();
    report.second += ch.Receive();
    if (const int status = programs[p]->Wait(); status != 0) {
      report.failure += "program " + std::to_string(p) + " ended with status " + std::to_string(status) + "\n";
    }
  }
  return report;
}

}  // namespace tarnix::testing

#endif  // TARNIX_TESTS_SHARING_PEER_H
