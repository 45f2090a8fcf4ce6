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
#include <string>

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

}  // namespace tarnix::testing

#endif  // TARNIX_TESTS_SHARING_PEER_H
