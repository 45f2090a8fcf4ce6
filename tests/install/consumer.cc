// SPDX-License-Identifier: MIT
// A program built against an installed TARNIX (tools/check-install): it
// creates a key file in the directory given with the classic calls, stores
// keys, reads them back in order, checks the closed file, reads it again
// through the C++ layer, and prints the library's version.
#include <cstdio>
#include <string>

#include <tarnix/tarnix.h>
#include <tarnix/tarnix.hpp>

namespace {

int Fail(const char* what, std::int16_t status) {
  std::fprintf(stderr, "consumer: %s: status %d (%s)\n", what, status, tarnix::StatusText(status));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tarnix;
  if (argc != 2) {
    std::fprintf(stderr, "usage: consumer DIRECTORY\n");
    return 2;
  }
  const std::string path = std::string(argv[1]) + "/CONSUMER.K";
  std::int16_t s;
  if ((s = InitTARNIX(1, 0)) != kOk) return Fail("InitTARNIX", s);
  if ((s = CreateKeyFile(path, 8)) != kOk) return Fail("CreateKeyFile", s);
  if ((s = OpenKeyFile(path, 0)) != kOk) return Fail("OpenKeyFile", s);
  const char* const keys[] = {"pear", "apple", "fig"};
  for (int i = 0; i < 3; ++i) {
    if ((s = StoreKey(0, keys[i], i + 1)) != kOk) return Fail("StoreKey", s);
  }
  std::string order;
  std::string key;
  std::int32_t recno = 0;
  for (s = RetrieveFirst(0, key, recno); s == kOk; s = RetrieveNext(0, key, recno)) {
    key.erase(key.find_last_not_of(' ') + 1);
    order += key + "=" + std::to_string(recno) + " ";
  }
  if (s != kEndOfFile) return Fail("RetrieveNext", s);
  if (order != "apple=2 fig=3 pear=1 ") {
    std::fprintf(stderr, "consumer: keys read back as \"%s\"\n", order.c_str());
    return 1;
  }
  if ((s = ExitTARNIX()) != kOk) return Fail("ExitTARNIX", s);
  std::string problem;
  if (!CheckKeyFile(path, problem)) {
    std::fprintf(stderr, "consumer: CheckKeyFile: %s\n", problem.c_str());
    return 1;
  }
  std::string entries;
  {
    tnx::Session session;
    tnx::KeyFile file = tnx::KeyFile::Open(path);
    for (const tnx::Entry& e : file.Entries()) entries += e.key + "=" + std::to_string(e.recno) + " ";
  }
  if (entries != order) {
    std::fprintf(stderr, "consumer: the C++ layer read \"%s\"\n", entries.c_str());
    return 1;
  }
  std::int16_t version = 0;
  LibraryVersion(version);
  std::printf("consumer: TARNIX %d.%02d, keys in order through both layers\n", version / 100, version % 100);
  return 0;
}
