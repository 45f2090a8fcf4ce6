// SPDX-License-Identifier: MIT
// A fixture for tests of the library's calls: a fresh current directory (drive
// C:) and a simulated host that records what the library asks of it.
#ifndef TARNIX_TESTS_SUPPORT_LIBRARY_FIXTURE_H
#define TARNIX_TESTS_SUPPORT_LIBRARY_FIXTURE_H

#include <cstdint>
#include <string>
#include <vector>

#include "host/host.h"
#include "tests/support/sim_host.h"
#include "tarnix/tarnix.h"
#include "tests/support/temp_dir.h"

namespace tarnix::testing {

// A SimHost that also keeps the sharing mode of every open and the handle of
// every positioned write, in order.
class RecordingHost : public host::SimHost {
 public:
  struct Write {
    int handle;
    std::uint64_t offset;
    std::size_t size;
  };

  int Open(const char* path, host::ShareMode mode, int& err) override {
    modes.push_back(mode);
    return SimHost::Open(path, mode, err);
  }
  int OpenExisting(const char* path, host::ShareMode mode, int& err) override {
    modes.push_back(mode);
    return SimHost::OpenExisting(path, mode, err);
  }
  bool WriteAt(int handle, std::uint64_t offset, const void* buffer, std::size_t n, int& err) override {
    writes.push_back({handle, offset, n});
    return SimHost::WriteAt(handle, offset, buffer, n, err);
  }

  std::vector<host::ShareMode> modes;
  std::vector<Write> writes;
};

// The files most library tests start from: key file "KEYS" and data file
// "DATA" created with these lengths; with maxKeyFiles not negative, also
// the library started with the maxima and both files opened under their
// numbers.
struct StartingFiles {
  int keyLength = 10;
  int recordLength = 100;
  std::int16_t maxKeyFiles = -1;
  std::int16_t maxDataFiles = 1;
  std::int16_t kfile = 1;
  std::int16_t dfile = 1;
};

class LibraryTest : public InTempDir {
 protected:
  LibraryTest() { host::SetHost(&host_); }
  // Leaves the library uninitialised for the next test of the same program.
  ~LibraryTest() override {
    ExitTARNIX();
    host::SetHost(nullptr);
  }

  static void Start(const StartingFiles& files);

  RecordingHost host_;
};

// A key or record of the given length: the text padded with spaces or cut.
std::string Padded(const std::string& text, int length);

// A fatal error handler for tests that catch fatal errors: throws
// std::runtime_error with the message.
[[noreturn]] void ThrowFatal(const char* message);

}  // namespace tarnix::testing

#endif  // TARNIX_TESTS_SUPPORT_LIBRARY_FIXTURE_H
