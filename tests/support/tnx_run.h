// SPDX-License-Identifier: MIT
// Running the tnx executable from a test (the tool's tests define TNX_PATH
// to it): its exit status, its standard output and its standard error.
#ifndef TARNIX_TESTS_SUPPORT_TNX_RUN_H
#define TARNIX_TESTS_SUPPORT_TNX_RUN_H

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tarnix::testing {

struct TnxResult {
  int status = -1;  // the exit status; -1 when a signal ended the tool
  std::string out;
  std::string err;
};

inline std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs tnx with the arguments (a shell word list) and standard input from
// `in` when given.
inline TnxResult Tnx(const std::string& args, const std::string& in = "") {
  std::string command = std::string(TNX_PATH) + " " + args + " >tnx.out 2>tnx.err";
  if (!in.empty()) command += " <" + in;
  const int raw = std::system(command.c_str());
  TnxResult r;
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = Slurp("tnx.out");
  r.err = Slurp("tnx.err");
  std::remove("tnx.out");
  std::remove("tnx.err");
  return r;
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

}  // namespace tarnix::testing

#endif  // TARNIX_TESTS_SUPPORT_TNX_RUN_H
